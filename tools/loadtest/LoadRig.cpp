/*
 * Starts the mosspost server used by load tests. In the first mode it is one local server on a
 * fresh test store. In the second, `tools/cluster.sh` runs a cluster in a temporary directory.
 * Both constructors enrol one client, and `makeDrops` then seeds drops through it. In cluster
 * mode, the front and instance addresses are read from the script's output and the store URL from
 * `pg.url`. The destructor stops the cluster and deletes its directory. `server_` is only swapped
 * under `mutex_` by `restart`, so `url`, `pid` and `port` may be read from other threads
 * meanwhile.
 */
#include "LoadRig.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>

namespace mosspost::loadtest {

namespace {

std::string clusterScript() {
    return std::string(MOSSPOST_SOURCE) + "/tools/cluster.sh";
}

// Runs cluster.sh; its standard output.
std::string runCluster(const std::string& command, const std::string& dir) {
    // The server binary is passed in the environment, and the script, the command and the
    // directory are each single-quoted for the shell.
    const std::string line =
        "MOSSPOST_SERVER='" MOSSPOST_SERVER_BIN "' '" + clusterScript() + "' " + command + " '" + dir + "'";
    std::FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot run " + clusterScript());
    }
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) {
        out += buf;
    }
    // A nonzero exit or a death by signal throws, pointing at the logs kept in the cluster
    // directory.
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("tools/cluster.sh " + command + " failed; see the logs in " + dir);
    }
    return out;
}

} // namespace

LoadRig::LoadRig(test::TestStore::Kind kind, std::vector<std::string> serverArgs)
    : store_(std::make_unique<test::TestStore>(kind)), serverArgs_(std::move(serverArgs)) {
    start();
    test::ApiClient api(url());
    who_ = api.enrol("load");
}

LoadRig::LoadRig(Cluster) {
    // `mkdtemp` replaces the trailing XXXXXX in place, so it works on a writable copy of the path.
    std::string tmpl = (std::filesystem::temp_directory_path() / "mosspost-load-cluster.XXXXXX").string();
    clusterDir_ = mkdtemp(tmpl.data());
    const std::string out = runCluster("start", clusterDir_);
    std::smatch m;
    // If no front address was announced, the cluster is stopped before throwing, because the
    // destructor never runs for a constructor that threw.
    if (!std::regex_search(out, m, std::regex(R"(cluster on (https://\S+))"))) {
        runCluster("stop", clusterDir_);
        throw std::runtime_error("tools/cluster.sh announced no front: " + out);
    }
    clusterUrl_ = m[1];
    std::string storeUrl;
    std::ifstream(clusterDir_ + "/pg.url") >> storeUrl;
    clusterDb_ = std::make_unique<server::Database>(storeUrl, 1);
    // Enrolled on the first instance directly: the test client speaks no TLS.
    std::regex_search(out, m, std::regex(R"(instance \d+ on (\d+))"));
    // The first `instance N on PORT` line in the output gives the set-up address.
    instanceUrl_ = "http://127.0.0.1:" + std::string(m[1]);
    test::ApiClient api(instanceUrl_);
    who_ = api.enrol("load");
}

LoadRig::~LoadRig() {
    if (!clusterDir_.empty()) {
        // The Database is released before the cluster it connects to is stopped.
        clusterDb_.reset();
        try {
            // A failed stop is only printed, since a destructor must not throw; the directory is
            // removed either way.
            runCluster("stop", clusterDir_);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
        std::filesystem::remove_all(clusterDir_);
    }
}

std::string LoadRig::caCert() const {
    return clusterDir_.empty() ? std::string() : clusterDir_ + "/cluster.crt";
}

void LoadRig::start() {
    // Listening on port 0 lets the system choose a free port, which `url()` and `port()` then
    // report from the ServerProcess.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--http",     "--register-limit",
                                  "0",        "--db",        store_->url()};
    args.insert(args.end(), serverArgs_.begin(), serverArgs_.end());
    // The new server is started outside the lock, and only the pointer swap happens under it.
    auto server = std::make_unique<test::ServerProcess>(args);
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
}

void LoadRig::makeDrops(std::size_t count, int messages) {
    test::ApiClient api(clusterDir_.empty() ? url() : instanceUrl_);
    for (std::size_t i = 0; i < count; ++i) {
        drops_.push_back(api.newDrop(who_, 0, "load " + std::to_string(i), kMaxMsg));
        for (int m = 0; m < messages; ++m) {
            api.postMessage(who_, drops_.back(), "seed " + std::to_string(m));
        }
    }
}

bool LoadRig::restart() {
    // The old server is terminated before its replacement starts on the same store; assigning
    // `server_` then destroys the old object.
    const int status = server_->terminate();
    start();
    return status == 0;
}

std::string LoadRig::url() const {
    // `clusterUrl_` is set once in the constructor and never changes, so it is read without the
    // lock.
    if (!clusterDir_.empty()) {
        return clusterUrl_;
    }
    std::lock_guard lock(mutex_);
    return server_->url();
}

int LoadRig::pid() const {
    std::lock_guard lock(mutex_);
    return server_->pid();
}

int LoadRig::port() const {
    std::lock_guard lock(mutex_);
    return server_->port();
}

} // namespace mosspost::loadtest
