// tools/cluster.sh and what it runs: the nginx front of deploy/nginx over two real server instances on one
// PostgreSQL, driven by the real command-line client.
#include "Database.h"
#include "Subprocess.h"
#include "mpClientConfig.h"
#include "mpTextFile.h"

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <set>
#include <soci/soci.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// mkdtemp replaces the XXXXXX in the template buffer in place and returns it, so each call yields
// a new folder; the tag only helps tell folders apart.
std::string tempDir(const std::string& tag) {
    std::string tmpl = (fs::temp_directory_path() / ("mp-cluster-" + tag + "-XXXXXX")).string();
    return mkdtemp(tmpl.data());
}

// Reads the whole file. A file that cannot be opened gives an empty string, which is what a /proc
// entry of a process that has just exited produces.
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
        // Only numeric /proc entries are processes; this test's own pid is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid())) {
            continue;
        }
        // A process that exits during the scan reads as empty and is not reported.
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
            // The i + 1 < lines.size() test keeps the last line from being taken as an instance
            // line.
            if (i + 1 < lines.size() && std::regex_match(lines[i], m, instanceLine)) {
                instances.push_back({std::stoi(m[1]), std::stoi(m[2])});
            } else if (i + 1 == lines.size() && std::regex_match(lines[i], m, frontLine)) {
                url = m[1];
            } else {
                url.clear();
                break;
            }
        }
        // A cluster counts as up only with a zero exit, exactly two instances and a front URL.
        up = started.exitCode == 0 && instances.size() == 2 && !url.empty();
    }
    // Stop runs even when a test returns early on a failed ASSERT, and the folder is removed
    // afterwards.
    ~Cluster() {
        script("stop");
        fs::remove_all(dir_);
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    // The server binary reaches the script through MOSSPOST_SERVER, so a test can start a cluster
    // with another binary, as the broken-cluster case does with /bin/false.
    ProcessResult script(const std::string& command) const {
        return runProcess({std::string(MOSSPOST_SOURCE) + "/tools/cluster.sh", command, dir_}, "",
                          {"MOSSPOST_SERVER=" + server_});
    }
    const std::string& dir() const { return dir_; }
    std::string file(const std::string& name) const { return slurp(fs::path(dir_) / name); }
    // Uses the first line of pg.url; at(0) throws if the file is empty.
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

    // Copies the cluster's certificate into the user's MPD folder and writes a config that points
    // both the service host and the cipher host at the front. run sets XDG_DATA_HOME to home, the
    // folder under which MPD was written.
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
        // home is also the working directory of the client.
        return runProcess(argv, input, {"XDG_DATA_HOME=" + home}, home);
    }
    // A non-zero exit is recorded as a failure, but stdout is still returned, so the test goes on.
    std::string ok(const std::vector<std::string>& args, const std::string& input = "") const {
        const ProcessResult r = run(args, input);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        return r.out;
    }
};

// An instance stand-in on loopback: reads each request whole, then answers 201 or hangs up without a word,
// as an instance killed while working on it would. One request per connection.
class FakeInstance {
public:
    // Binds port 0 on loopback so the kernel picks a free port, which getsockname reads back. The
    // serving thread starts last, after fd_ and port_ are set.
    explicit FakeInstance(bool answers) : answers_(answers) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            throw std::runtime_error("no loopback socket for the fake instance");
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // serve checks stop_ at least every 100 ms poll timeout. Joining before close means the thread
    // never polls a closed descriptor.
    ~FakeInstance() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    FakeInstance(const FakeInstance&) = delete;
    FakeInstance& operator=(const FakeInstance&) = delete;

    int port() const { return port_; }
    int puts() const { return puts_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) {
                continue;
            }
            const std::string request = readRequest(c);
            // rfind at position 0 is a prefix test: only requests whose method is PUT are counted.
            if (request.rfind("PUT ", 0) == 0) {
                ++puts_;
            }
            if (answers_) {
                const std::string reply = "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\n"
                                          "Content-Length: 2\r\nConnection: close\r\n\r\n{}";
                (void)!send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
            close(c);
        }
    }

    // Reads until the request is complete: the headers, then Content-Length bytes of body, or the
    // zero-length last chunk if the body is chunked. Headers are lowercased for matching. Example:
    // headers ending at offset 100 with content-length: 30 are complete once 134 bytes are in. A
    // closed connection or an error returns what was read so far.
    static std::string readRequest(int c) {
        std::string in;
        char buf[4096];
        for (;;) {
            const auto headEnd = in.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                std::string head = in.substr(0, headEnd);
                std::transform(head.begin(), head.end(), head.begin(), ::tolower);
                const auto at = head.find("content-length:");
                // at + 15 skips the 15 characters of "content-length:"; stoul skips the blank that
                // follows. A request without the header counts as having no body.
                const std::size_t body = at == std::string::npos ? 0 : std::stoul(head.substr(at + 15));
                const bool chunked = contains(head, "transfer-encoding: chunked");
                if (chunked ? contains(in.substr(headEnd + 4), "0\r\n\r\n")
                            : in.size() >= headEnd + 4 + body) {
                    return in;
                }
            }
            const ssize_t got = recv(c, buf, sizeof buf, 0);
            if (got <= 0) {
                return in;
            }
            in.append(buf, static_cast<std::size_t>(got));
        }
    }

    bool answers_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<int> puts_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The worker processes of the nginx master whose pid file is in dir.
std::set<pid_t> nginxWorkers(const std::string& dir) {
    // The master's pid is the first line of nginx.pid; processes whose parent it is are its
    // workers.
    const std::string master = linesOf(slurp(fs::path(dir) / "nginx.pid")).at(0);
    std::set<pid_t> workers;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // "pid (comm) state ppid ...": the parent follows the last parenthesis.
        const std::string stat = slurp(entry.path() / "stat");
        // rfind is used because the command name between the parentheses can itself contain ')' or
        // blanks.
        const auto close = stat.rfind(')');
        std::istringstream rest(close == std::string::npos ? "" : stat.substr(close + 1));
        std::string state, ppid;
        if (rest >> state >> ppid && ppid == master) {
            workers.insert(std::stoi(name));
        }
    }
    return workers;
}

// The HTTP status curl got (over HTTP/2, trusting the cluster's certificate), 0 for none.
int curlStatus(const Cluster& cluster, const std::string& method, const std::string& path) {
    // The body is thrown away and only the status code is printed. GET sends an empty body; other
    // methods send a small message JSON. When nothing answers, curl prints 000, which stoi also
    // turns into 0.
    const auto r = runProcess({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--http2", "--cacert",
                               cluster.dir() + "/cluster.crt", "-X", method, "-H",
                               "Content-Type: application/json", "--data-binary",
                               method == "GET" ? "" : R"({"dropID":"x","message":"m"})", cluster.url + path});
    return r.out.empty() ? 0 : std::stoi(r.out);
}

TEST(Cluster, FrontPassesARequestToTheOtherInstanceOnlyWhenNoneOfItWasSent) {
    Cluster cluster;
    ASSERT_TRUE(cluster.up) << cluster.started.out << cluster.started.err;
    FakeInstance answering(true);
    // The front's own site file with the instances swapped for stand-ins; each stand-in stays in the
    // rotation after a failure (max_fails=0) so that the PUTs keep reaching both.
    const auto reroute = [&](int firstPort) {
        const std::string site = cluster.file("nginx-site.conf");
        const std::regex instanceLine(R"(\n\s*server 127\.0\.0\.1:\d+ [^\n]*)");
        std::string rewritten = std::regex_replace(site, instanceLine, "");
        const std::string upstream = "upstream mosspost {";
        rewritten.insert(rewritten.find(upstream) + upstream.size(),
                         "\n    server 127.0.0.1:" + std::to_string(firstPort) +
                             " max_fails=0;\n    server 127.0.0.1:" + std::to_string(answering.port()) +
                             " max_fails=0;");
        std::ofstream(fs::path(cluster.dir()) / "nginx-site.conf") << rewritten;
        // The workers from before the reload are recorded so the new ones can be told apart from
        // them.
        const std::set<pid_t> oldWorkers = nginxWorkers(cluster.dir());
        ASSERT_FALSE(oldWorkers.empty());
        const auto reload = runProcess({"nginx", "-e", cluster.dir() + "/nginx-error.log", "-p",
                                        cluster.dir(), "-c", cluster.dir() + "/nginx.conf", "-s", "reload"});
        ASSERT_EQ(reload.exitCode, 0) << reload.err;
        // Until the workers of the old configuration have left, any of them may still accept a request
        // and pass it to a real instance, however many requests found the new ones before: wait them out.
        std::set<pid_t> workers = nginxWorkers(cluster.dir());
        // Waits up to 600 × 50 ms, that is 30 s, for a non-empty set of workers that contains none
        // of the old ones.
        for (int i = 0; i < 600; ++i) {
            const bool oldLeft =
                std::none_of(workers.begin(), workers.end(), [&](pid_t w) { return oldWorkers.contains(w); });
            if (oldLeft && !workers.empty()) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            workers = nginxWorkers(cluster.dir());
        }
        for (pid_t w : workers) {
            ASSERT_FALSE(oldWorkers.contains(w)) << "an nginx worker of the old configuration stayed";
        }
        ASSERT_FALSE(workers.empty()) << "nginx started no workers for the new configuration";
        ASSERT_NE(curlStatus(cluster, "GET", "/MosspostAPI/Version"), 200)
            << "nginx did not take the stand-ins";
    };

    {
        // A PUT that reached an instance which then hung up is answered 502, never repeated elsewhere.
        FakeInstance hangingUp(false);
        reroute(hangingUp.port());
        const int before = answering.puts();
        int created = 0;
        int badGateway = 0;
        for (int i = 0; i < 10; ++i) {
            const int status = curlStatus(cluster, "PUT", "/MosspostAPI/Message");
            created += status == 201 ? 1 : 0;
            badGateway += status == 502 ? 1 : 0;
        }
        EXPECT_GT(hangingUp.puts(), 0);
        EXPECT_EQ(badGateway, hangingUp.puts());
        EXPECT_EQ(created, answering.puts() - before);
        EXPECT_EQ(created + badGateway, 10);
    }
    {
        // An instance that cannot be reached was sent nothing: the other one takes every request.
        int closedPort = 0;
        {
            // gone's destructor closes its socket, leaving a port that refuses connections.
            FakeInstance gone(true);
            closedPort = gone.port();
        }
        reroute(closedPort);
        const int before = answering.puts();
        int created = 0;
        for (int i = 0; i < 10; ++i) {
            created += curlStatus(cluster, "PUT", "/MosspostAPI/Message") == 201 ? 1 : 0;
        }
        EXPECT_EQ(created, 10);
        EXPECT_EQ(answering.puts() - before, 10);
    }
}

// The front speaks TLS as the embedded server does: TLS 1.3, and TLS 1.2 only with ECDHE and an AEAD cipher
// (the cluster's key is ECDSA, so every TLS 1.2 suite it could use has ECDHE). A refusal must be the
// front's: the client offers what is tried and reads the front's alert.
TEST(Cluster, FrontAcceptsOnlyTls13AndTls12WithEcdheAndAead) {
    // The test is skipped when nginx is neither on PATH nor at /usr/sbin.
    if (runProcess({"sh", "-c", "command -v nginx || test -x /usr/sbin/nginx"}).exitCode != 0) {
        GTEST_SKIP() << "nginx is not installed (tools/deps.sh installs it); the front's TLS is not checked";
    }
    Cluster cluster;
    ASSERT_TRUE(cluster.up) << cluster.started.out << cluster.started.err;
    const std::string hostPort = cluster.url.substr(std::string("https://").size());
    struct Case {
        std::string name;
        std::vector<std::string> offer;
        std::string agreed; // "Protocol version: ..., Ciphersuite: ..." lines expected; empty: refused
    };
    const Case cases[] = {
        {"TLS 1.3", {"-tls1_3"}, "TLSv1.3"},
        {"TLS 1.2, ECDHE, AES-GCM",
         {"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"},
         "ECDHE-ECDSA-AES128-GCM-SHA256"},
        {"TLS 1.2, ECDHE, ChaCha20-Poly1305",
         {"-tls1_2", "-cipher", "ECDHE-ECDSA-CHACHA20-POLY1305"},
         "ECDHE-ECDSA-CHACHA20-POLY1305"},
        {"TLS 1.2, ECDHE, AES-CBC",
         {"-tls1_2", "-cipher",
          "ECDHE-ECDSA-AES128-SHA256:ECDHE-ECDSA-AES256-SHA384:ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-"
          "SHA"},
         ""},
        // The client's own floor lowered, so that only the front can refuse.
        {"TLS 1.1", {"-tls1_1", "-cipher", "DEFAULT:@SECLEVEL=0"}, ""},
        {"TLS 1.0", {"-tls1", "-cipher", "DEFAULT:@SECLEVEL=0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {"openssl", "s_client", "-brief", "-connect", hostPort};
        argv.insert(argv.end(), c.offer.begin(), c.offer.end());
        // OPENSSL_CONF=/dev/null keeps a system OpenSSL configuration from changing what the
        // client offers.
        const ProcessResult r = runProcess(argv, "", {"OPENSSL_CONF=/dev/null"});
        const std::string said = r.out + r.err;
        // A refusal must both fail and show a received alert, which tells the front's refusal
        // apart from one made locally by the client. An accepted case must succeed and name the
        // expected version or suite.
        if (c.agreed.empty()) {
            EXPECT_NE(r.exitCode, 0) << said;
            EXPECT_TRUE(contains(said, "SSL alert number")) << "no alert from the front:\n" << said;
        } else {
            EXPECT_EQ(r.exitCode, 0) << said;
            EXPECT_TRUE(contains(said, c.agreed)) << said;
        }
    }
}

TEST(Cluster, StartsAnnouncedAndStopsWithoutLeavingAnythingRunning) {
    std::string dir;
    {
        Cluster cluster;
        dir = cluster.dir();
        ASSERT_TRUE(cluster.up) << "exit " << cluster.started.exitCode << "\n"
                                << cluster.started.out << cluster.started.err;
        // A clean start writes nothing to stderr.
        EXPECT_EQ(cluster.started.err, "");
        for (const auto& instance : cluster.instances) {
            // Signal 0 only checks that the pid exists.
            EXPECT_EQ(kill(instance.pid, 0), 0) << instance.pid;
        }
        EXPECT_FALSE(processesUsing(dir).empty()); // nginx and PostgreSQL run from the folder

        // Stop runs twice. The second call must also exit 0 silently and find nothing left, so
        // stopping can be repeated.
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
        // The failed start must report on stderr, announce nothing on stdout and leave no process
        // naming its folder.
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
    // Registering prints exactly the API host behind the front, which shows the config written by
    // User was used.
    EXPECT_EQ(alice.ok({"register", "Laptop", "Alice"}),
              "Client: Laptop:Logged in to " + cluster.url + "/MosspostAPI\n");
    bob.ok({"register", "Phone", "Bob"});

    // A secure drop: every cipher through /rxAPI behind the front.
    alice.ok({"create", "Secret talk", "--type", "4"});
    alice.ok({"post", "Secret talk", "from Alice"});
    // The invite's password comes on stdin; Bob imports with the same phrase through
    // --password-stdin.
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
    // Alice's share output is given to Bob's import as standard input, with "-" as the file
    // argument.
    bob.ok({"import", "-"}, alice.ok({"share", "Garden club"}));
    EXPECT_EQ(bob.ok({"search", "garden"}), "1. Garden club  [PUBLIC BULLETIN]\n");
    EXPECT_EQ(alice.ok({"remove", "Garden club"}),
              "Removed \"Garden club\" from your drop list and sent the delete to the server\n");
    // Once the drop is removed, Bob's search finds nothing.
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
    // Each instance must have served at least one client request.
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

    // 40 posts in all; instance 0 is killed right after post 12 has finished.
    constexpr int kPosts = 40;
    constexpr int kKillAfter = 12;
    std::vector<bool> acknowledged;
    for (int i = 0; i < kPosts; ++i) {
        // run is used instead of ok, so a failed post is only recorded and the test does not fail
        // on it directly.
        acknowledged.push_back(alice.run({"post", "Loop", "message " + std::to_string(i)}).exitCode == 0);
        if (i == kKillAfter) {
            // Both instances have taken posts by now.
            for (int n = 1; n <= 2; ++n) {
                EXPECT_TRUE(
                    contains(cluster.file("instance" + std::to_string(n) + ".log"), " /MosspostAPI/Message "))
                    << n;
            }
            // SIGKILL gives the instance no chance to close its connections or finish work.
            ASSERT_EQ(kill(cluster.instances[0].pid, SIGKILL), 0);
        }
    }

    // Only a request already written to the killed instance's kept-alive connection may fail; the loop
    // goes on through the other one.
    for (int i = 0; i < kPosts; ++i) {
        // Only post 13, the first after the kill, is allowed to fail.
        if (i != kKillAfter + 1) {
            EXPECT_TRUE(acknowledged[i]) << "message " << i;
        }
    }
    std::map<std::string, int> stored;
    // Reads the messages table straight from PostgreSQL, bypassing both instances.
    mosspost::server::Database db(cluster.storeUrl(), 1);
    db.read([&](soci::session& sql) {
        soci::rowset<std::string> rows = (sql.prepare << "SELECT body FROM messages");
        for (const auto& body : rows) {
            ++stored[body];
        }
    });
    // No post may be stored twice, and every acknowledged post must be stored once. An
    // unacknowledged post 13 may be stored once or not at all.
    for (int i = 0; i < kPosts; ++i) {
        const std::string text = "message " + std::to_string(i);
        EXPECT_LE(stored[text], 1) << text << " stored twice";
        if (acknowledged[i]) {
            EXPECT_EQ(stored[text], 1) << text << " acknowledged but lost";
        }
    }
}

} // namespace
