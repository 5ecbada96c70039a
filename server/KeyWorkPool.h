// Key derivations (a pass phrase stretched by PBKDF2) on threads of their own: each costs a fixed share of
// a second of CPU that anyone may ask for, so they never run on the store workers, each address has at
// most one at a time, and only a few wait.
#pragma once

#include "WorkerPool.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace mosspost::server {

class KeyWorkPool {
public:
    enum class Verdict { Queued, AddressBusy, Full };

    KeyWorkPool(std::size_t threads, std::size_t maxQueued) : workers_(threads, maxQueued) {}
    KeyWorkPool(const KeyWorkPool&) = delete;
    KeyWorkPool& operator=(const KeyWorkPool&) = delete;

    // What a job hands back: the step to take once its address is free again (sending the reply), so that
    // a client that sends its next request on seeing the reply finds its turn over.
    using Then = std::function<void()>;

    // Queues the job unless the address has one queued or running, or the queue is full.
    Verdict tryPost(const std::string& address, std::function<Then()> job);

private:
    void release(const std::string& address);

    std::mutex mutex_;
    std::set<std::string> busy_;
    WorkerPool workers_; // last: joined while the set its jobs release into still exists
};

} // namespace mosspost::server
