/*
 * Runs the service's purge once on construction, then on its own thread every interval until
 * destruction; the mutex and condition variable carry only the stop flag, so the destructor wakes
 * the wait at once.
 */
#include "Sweeper.h"

#include "WallClock.h"

#include <spdlog/spdlog.h>

namespace mosspost::server {

Sweeper::Sweeper(MosspostService& service, std::chrono::seconds interval)
    : service_(service), interval_(interval) {
    sweepOnce();
    thread_ = std::thread([this] { loop(); });
}

Sweeper::~Sweeper() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Sweeper::sweepOnce() {
    try {
        service_.purge(WallClock::now());
    } catch (const std::exception& e) {
        // A failed sweep is retried at the next round; the service itself is unaffected.
        spdlog::error("sweeping expired data failed: {}", e.what());
    }
}

void Sweeper::loop() {
    std::unique_lock lock(mutex_);
    // The predicate reads stopping_ itself, so a stop set while a sweep ran ends the loop without
    // waiting another interval.
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        sweepOnce();
        lock.lock();
    }
}

} // namespace mosspost::server
