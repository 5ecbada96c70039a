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

    // Makes count drops, each holding `messages` messages already.
    void makeDrops(std::size_t count, int messages);
    // SIGTERM, then a new server on the same store; false unless the old one exited cleanly.
    bool restart();

    std::string url() const;
    int port() const;
    int pid() const;
    const test::Identity& who() const { return who_; }
    const std::vector<std::string>& drops() const { return drops_; }
    server::Database& db() { return store_.db(); }

private:
    void start();

    test::TestStore store_;
    std::vector<std::string> serverArgs_;
    mutable std::mutex mutex_;
    std::unique_ptr<test::ServerProcess> server_;
    test::Identity who_;
    std::vector<std::string> drops_;
};

} // namespace mosspost::loadtest
