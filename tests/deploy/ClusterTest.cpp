// tools/cluster.sh and what it runs: the nginx front of deploy/nginx over two real server instances on one
// PostgreSQL, driven by the real command-line client.
#include "Database.h"
#include "Subprocess.h"
#include "mpClientConfig.h"
#include "mpTextFile.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <soci/soci.h>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string tempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("mp-cluster-" + tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

std::string slurp(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Processes whose command line names the folder: what a cluster there still has running.
std::vector<std::string> processesUsing(const std::string& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) {
            continue;
        }
        std::string cmdline = slurp(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (contains(cmdline, dir)) {
            found.push_back(name + ": " + cmdline);
        }
    }
    return found;
}

class Cluster {
public:
    struct Instance {
        pid_t pid = 0;
        int port = 0;
    };

    explicit Cluster(const std::string& server = MOSSPOST_SERVER_BIN)
        : dir_(tempDir("dir")), server_(server) {
        started = script("start");
        const std::regex instanceLine(R"(instance (\d+) on (\d+))");
        const std::regex frontLine(R"(cluster on (https://127\.0\.0\.1:\d+))");
        const auto lines = linesOf(started.out);
        std::smatch m;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size() && std::regex_match(lines[i], m, instanceLine)) {
                instances.push_back({std::stoi(m[1]), std::stoi(m[2])});
            } else if (i + 1 == lines.size() && std::regex_match(lines[i], m, frontLine)) {
                url = m[1];
            } else {
                url.clear();
                break;
            }
        }
        up = started.exitCode == 0 && instances.size() == 2 && !url.empty();
    }
    ~Cluster() {
        script("stop");
        fs::remove_all(dir_);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    ProcessResult script(const std::string& command) const {
        return runProcess({std::string(MOSSPOST_SOURCE) + "/tools/cluster.sh", command, dir_}, "",
                          {"MOSSPOST_SERVER=" + server_});
    }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return slurp(fs::path(dir_) / name); }
    std::string storeUrl() const { return linesOf(file("pg.url")).at(0); }

    ProcessResult started;
    bool up = false;
    std::vector<Instance> instances;
    std::string url;

private:
    std::string dir_;
    std::string server_;
};

// One person at one machine: a data folder that trusts the cluster's certificate, ciphering through /rxAPI.
struct User {
    std::string home;

    User(const std::string& name, const Cluster& cluster) : home(tempDir(name)) {
        fs::create_directories(fs::path(home) / "MPD/certs");
        fs::copy_file(fs::path(cluster.dir()) / "cluster.crt", fs::path(home) / "MPD/certs/cluster.crt");
        TClientConfig c;
        c.setMosspostApiHost(cluster.url + "/MosspostAPI");
        c.setRXApiHost(cluster.url + "/rxAPI");
        TTextFile::writeLines(home + "/MPD/config.json", {c.getAsJSONString()});
    }
    ~User() { fs::remove_all(home); }

    ProcessResult run(const std::vector<std::string>& args, const std::string& input = "") const {
        std::vector<std::string> argv = {MOSSPOST_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(argv, input, {"XDG_DATA_HOME=" + home}, home);
    }
    std::string ok(const std::vector<std::string>& args, const std::string& input = "") const {
        const ProcessResult r = run(args, input);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        return r.out;
    }
};

TEST(Cluster, StartsAnnouncedAndStopsWithoutLeavingAnythingRunning) {
    std::string dir;
    {
        Cluster cluster;
        dir = cluster.dir();
        ASSERT_TRUE(cluster.up) << "exit " << cluster.started.exitCode << "\n"
                                << cluster.started.out << cluster.started.err;
        EXPECT_EQ(cluster.started.err, "");
        for (const auto& instance : cluster.instances) {
            EXPECT_EQ(kill(instance.pid, 0), 0) << instance.pid;
        }
        EXPECT_FALSE(processesUsing(dir).empty()); // nginx and PostgreSQL run from the folder

        for (int round = 0; round < 2; ++round) {
            const auto stopped = cluster.script("stop");
            EXPECT_EQ(stopped.exitCode, 0) << stopped.err;
            EXPECT_EQ(stopped.out, "");
            for (const auto& instance : cluster.instances) {
                EXPECT_NE(kill(instance.pid, 0), 0) << instance.pid;
            }
            EXPECT_EQ(processesUsing(dir), std::vector<std::string>{});
        }
    }
    {
        // An instance that cannot start: PostgreSQL and nginx, started or not, are gone again.
        Cluster broken("/bin/false");
        EXPECT_NE(broken.started.exitCode, 0);
        EXPECT_EQ(broken.started.out, "");
        EXPECT_FALSE(broken.started.err.empty());
        EXPECT_EQ(processesUsing(broken.dir()), std::vector<std::string>{});
    }
}

TEST(Cluster, CommandLineClientDoesEverythingThroughTheFrontOverHttp2) {
    Cluster cluster;
    ASSERT_TRUE(cluster.up) << cluster.started.out << cluster.started.err;
    User alice("alice", cluster);
    User bob("bob", cluster);
    EXPECT_EQ(alice.ok({"register", "Laptop", "Alice"}),
              "Client: Laptop:Logged in to " + cluster.url + "/MosspostAPI\n");
    bob.ok({"register", "Phone", "Bob"});

    // A secure drop: every cipher through /rxAPI behind the front.
    alice.ok({"create", "Secret talk", "--type", "4"});
    alice.ok({"post", "Secret talk", "from Alice"});
    const std::string invite = alice.ok({"invite", "1", "--role", "2", "--days", "5"}, "door code 7\n");
    const fs::path inviteFile = fs::path(bob.home) / "invite.txt";
    std::ofstream(inviteFile) << invite;
    EXPECT_TRUE(contains(bob.ok({"import", inviteFile.string(), "--password-stdin"}, "door code 7\n"),
                         "Secret talk  [PRIVATE SECURE DROP]"));
    bob.ok({"post", "1", "from Bob"});
    const std::string reads = alice.ok({"read", "Secret talk"});
    EXPECT_TRUE(contains(reads, "  from Alice\n")) << reads;
    EXPECT_TRUE(contains(reads, "  from Bob\n")) << reads;

    // A public drop: shared, found, removed.
    alice.ok({"create", "Garden club", "--type", "0"});
    bob.ok({"import", "-"}, alice.ok({"share", "Garden club"}));
    EXPECT_EQ(bob.ok({"search", "garden"}), "1. Garden club  [PUBLIC BULLETIN]\n");
    EXPECT_EQ(alice.ok({"remove", "Garden club"}),
              "Deleted \"Garden club\" at the server and from your drop list\n");
    EXPECT_EQ(bob.ok({"search", "garden"}), "");

    // The client's own libcurl spoke HTTP/2 to the front, for the service and the cipher calls alike,
    // and the front spread the requests over both instances.
    int clientRequests = 0;
    bool cipherCalls = false;
    std::map<std::string, int> upstreams;
    const std::regex upstream(R"( up=127\.0\.0\.1:(\d+) )");
    for (const auto& line : linesOf(cluster.file("nginx-access.log"))) {
        if (!contains(line, "\"Mosspost/")) {
            continue;
        }
        ++clientRequests;
        EXPECT_TRUE(contains(line, " HTTP/2.0 \"Mosspost/")) << line;
        cipherCalls = cipherCalls || contains(line, " /rxAPI/");
        std::smatch m;
        if (std::regex_search(line, m, upstream)) {
            ++upstreams[m[1]];
        }
    }
    EXPECT_GT(clientRequests, 20);
    EXPECT_TRUE(cipherCalls);
    for (const auto& instance : cluster.instances) {
        EXPECT_GT(upstreams[std::to_string(instance.port)], 0) << instance.port;
    }
}

TEST(Cluster, PostingGoesOnThroughTheOtherInstanceWhenOneIsKilledAndStoresEachMessageOnce) {
    Cluster cluster;
    ASSERT_TRUE(cluster.up) << cluster.started.out << cluster.started.err;
    User alice("alice", cluster);
    alice.ok({"register", "Laptop", "Alice"});
    alice.ok({"create", "Loop", "--type", "0"});

    constexpr int kPosts = 40;
    constexpr int kKillAfter = 12;
    std::vector<bool> acknowledged;
    for (int i = 0; i < kPosts; ++i) {
        acknowledged.push_back(alice.run({"post", "Loop", "message " + std::to_string(i)}).exitCode == 0);
        if (i == kKillAfter) {
            // Both instances have taken posts by now.
            for (int n = 1; n <= 2; ++n) {
                EXPECT_TRUE(
                    contains(cluster.file("instance" + std::to_string(n) + ".log"), " /MosspostAPI/Message "))
                    << n;
            }
            ASSERT_EQ(kill(cluster.instances[0].pid, SIGKILL), 0);
        }
    }

    // Only a request already written to the killed instance's kept-alive connection may fail; the loop
    // goes on through the other one.
    for (int i = 0; i < kPosts; ++i) {
        if (i != kKillAfter + 1) {
            EXPECT_TRUE(acknowledged[i]) << "message " << i;
        }
    }
    std::map<std::string, int> stored;
    mosspost::server::Database db(cluster.storeUrl(), 1);
    db.read([&](soci::session& sql) {
        soci::rowset<std::string> rows = (sql.prepare << "SELECT body FROM messages");
        for (const auto& body : rows) {
            ++stored[body];
        }
    });
    for (int i = 0; i < kPosts; ++i) {
        const std::string text = "message " + std::to_string(i);
        EXPECT_LE(stored[text], 1) << text << " stored twice";
        if (acknowledged[i]) {
            EXPECT_EQ(stored[text], 1) << text << " acknowledged but lost";
        }
    }
}

} // namespace
