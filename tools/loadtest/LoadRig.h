// A mosspost-server over a fresh store, with one enrolled client and its drops, that can be restarted.
#pragma once

#include "ApiClient.h"
#include "ServerProcess.h"
#include "TestStore.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mosspost::loadtest {

class LoadRig {
public:
    static constexpr int kMaxMsg = 1000;

    LoadRig(test::TestStore::Kind kind, std::vector<std::string> serverArgs);
    // tools/cluster.sh's PostgreSQL, two instances and nginx in front; url() is the front's.
    struct Cluster {};
    explicit LoadRig(Cluster);
    ~LoadRig();
    LoadRig(const LoadRig&) = delete;
    LoadRig& operator=(const LoadRig&) = delete;

    // Makes count drops, each holding `messages` messages already.
    void makeDrops(std::size_t count, int messages);
    // SIGTERM, then a new server on the same store; false unless the old one exited cleanly.
    bool restart();

    std::string url() const;
    // The --db argument of the server; empty for a cluster.
    std::string storeUrl() const { return store_ ? store_->url() : std::string(); }
    int port() const;
    int pid() const;
    const test::Identity& who() const { return who_; }
    const std::vector<std::string>& drops() const { return drops_; }
    server::Database& db() { return store_ ? store_->db() : *clusterDb_; }
    // The certificate a client of the cluster's front trusts; empty without a cluster.
    std::string caCert() const;

private:
    void start();

    std::unique_ptr<test::TestStore> store_; // none for a cluster
    std::string clusterDir_;
    std::string clusterUrl_;
    std::string instanceUrl_; // where set-up requests go
    std::unique_ptr<server::Database> clusterDb_;
    std::vector<std::string> serverArgs_;
    mutable std::mutex mutex_;
    std::unique_ptr<test::ServerProcess> server_;
    test::Identity who_;
    std::vector<std::string> drops_;
};

} // namespace mosspost::loadtest
