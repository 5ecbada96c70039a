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
// them), and returns when all have ended. Jobs are taken in index order, so when one fails every job
// before it has run; the failure with the lowest index is rethrown, the one a loop would have met
// first, and no job is started after a failure.
template <class Job> void runAtOnce(std::size_t count, unsigned maxThreads, const Job& job) {
    std::vector<std::exception_ptr> failures(count);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (std::size_t i; !failed && (i = next++) < count;) {
            try {
                job(i);
            } catch (...) {
                failures[i] = std::current_exception();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> helpers; // joined when this block ends, also when a thread cannot start
        const std::size_t extra =
            std::min<std::size_t>(count, std::max(1u, maxThreads)) - (count > 0 ? 1 : 0);
        for (std::size_t t = 0; t < extra; ++t)
            helpers.emplace_back(work);
        work();
    }
    for (const auto& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
}
