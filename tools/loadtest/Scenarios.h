// The load scenarios against one store kind. Each prints its figures and says whether its checks held.
#pragma once

#include "TestStore.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace mosspost::loadtest {

class LoadRig;

struct LoadSettings {
    bool brief = false; // short CI runs check behaviour only, not latency bounds
    std::chrono::seconds duration{60};
    std::size_t connections = 64;
    std::size_t idle = 5000;
    std::size_t idlePlain = 10000; // held in the idle-memory run
    std::size_t idleTls = 2000;
    std::size_t slowHeads = 256;
    std::size_t slowBodies = 256;
    int rounds = 3;
    int headerTimeout = 10; // seconds, passed to the server
};

class Scenarios {
public:
    Scenarios(test::TestStore::Kind kind, const LoadSettings& settings) : kind_(kind), settings_(settings) {}

    bool mixed() const;
    bool idle() const;
    // Idle kept-alive connections, plain and TLS, each after one read: the server's memory for each.
    bool idleMemory() const;
    bool slow() const;
    bool sigterm() const;
    bool bigBodies() const;
    // Anonymous clients after the server's memory, its body budget and its key-derivation CPU.
    bool deepJson() const;
    bool stalledBodies() const;
    bool keyFlood() const;
    // The mixed load through tools/cluster.sh's nginx to two instances on one PostgreSQL.
    bool cluster() const;

private:
    const char* store() const;
    // The mixed load on a rig made for it, its figures printed under the title.
    bool mixedOn(LoadRig& rig, const std::string& title) const;

    test::TestStore::Kind kind_;
    LoadSettings settings_;
};

} // namespace mosspost::loadtest
