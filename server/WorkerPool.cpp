/*
 * Runs posted jobs on a fixed set of threads: tryPost appends under the mutex and wakes one
 * thread, each thread takes jobs from the front in order, and the destructor sets stopping_ and
 * joins once the queue has drained.
 */
#include "WorkerPool.h"

#include <spdlog/spdlog.h>

namespace mosspost::server {

WorkerPool::WorkerPool(std::size_t threads, std::size_t maxQueued) : maxQueued_(maxQueued) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { loop(); });
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
        t.join();
    }
}

bool WorkerPool::tryPost(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        // Nothing new is accepted once the destructor has begun; a maxQueued_ of 0 refuses every
        // job.
        if (stopping_ || jobs_.size() >= maxQueued_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerPool::loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Returns only when stopping and empty, so jobs still queued at shutdown are run first.
        if (jobs_.empty()) {
            return;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job runs unlocked, so other threads can take and post jobs meanwhile.
        lock.unlock();
        try {
            job();
        } catch (const std::exception& e) {
            // Route work answers its own faults; this is a fault of the hand-over itself.
            spdlog::error("worker job failed: {}", e.what());
        }
        lock.lock();
    }
}

} // namespace mosspost::server
