// Runs independent jobs on up to a given number of threads at once, for cipher calls that each wait
// on a process of their own.
#pragma once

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

// Calls job(i) for every i in [0, count), at most maxThreads at a time (the caller's thread is one of
// them), and returns when all have ended. Jobs keep their own outcomes; should one throw anyway, no
// further job starts and the failure is rethrown once all threads have ended.
template <class Job> void runAtOnce(std::size_t count, unsigned maxThreads, const Job& job) {
    std::exception_ptr failure;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                job(i);
            } catch (...) {
                if (!failed.exchange(true))
                    failure = std::current_exception();
            }
        }
    };
    {
        std::vector<std::jthread> helpers; // joined when this block ends, also when a thread cannot start
        const std::size_t workers = std::min<std::size_t>(count, std::max(1u, maxThreads));
        for (std::size_t t = 1; t < workers; ++t)
            helpers.emplace_back(work);
        work();
    }
    if (failure)
        std::rethrow_exception(failure);
}
