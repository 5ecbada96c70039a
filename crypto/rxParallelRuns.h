// Runs independent jobs on up to a given number of threads at once, for cipher calls that each wait
// on a process of their own.
#pragma once

#include "kwCancel.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// One worker per core the machine has, at least one.
inline unsigned coreCount() {
    return std::max(1u, std::thread::hardware_concurrency());
}

// Calls job(i, worker) for every i in [0, count), at most maxThreads at a time, and returns when all
// have ended. worker (0 .. threads-1) names the thread, 0 being the caller's, so a job can use what
// belongs to its thread. Jobs keep their own outcomes; should one throw anyway, no further job starts
// and the failure is rethrown once all threads have ended.
template <class Job> void runAtOnce(std::size_t count, unsigned maxThreads, const Job& job) {
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    TCancelFlag* const cancel = TCancelScope::current();
    auto work = [&](unsigned worker) {
        const TCancelScope scope(cancel); // a helper works for the caller's operation
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                job(i, worker);
            } catch (...) {
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers; // joined when this block ends, also when a thread cannot start
        const auto workers = static_cast<unsigned>(std::min<std::size_t>(count, std::max(1u, maxThreads)));
        for (unsigned t = 1; t < workers; ++t)
            helpers.emplace_back(work, t);
        work(0);
    }
    if (failure)
        std::rethrow_exception(failure);
}

// runAtOnce for a batch whose jobs answer true on a failure that makes the rest pointless: jobs after
// the first such job are not started, every job before it still runs.
template <class Job> void runBatch(std::size_t count, unsigned maxThreads, const Job& job) {
    std::atomic<std::size_t> firstFatal{count};
    runAtOnce(count, maxThreads, [&](std::size_t i, unsigned worker) {
        if (i > firstFatal || !job(i, worker))
            return;
        for (std::size_t seen = firstFatal; i < seen && !firstFatal.compare_exchange_weak(seen, i);) {
        }
    });
}
