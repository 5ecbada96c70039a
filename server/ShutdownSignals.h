// Turns SIGTERM and SIGINT into one call of a stop function, from a thread of its own.
// The signals must be blocked (block()) before any other thread starts.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace mosspost::server {

class ShutdownSignals {
public:
    static void block();

    // onSignal is repeated until this object is destroyed, so a stop that comes too early is not lost.
    explicit ShutdownSignals(std::function<void()> onSignal);
    ~ShutdownSignals();
    ShutdownSignals(const ShutdownSignals&) = delete;
    ShutdownSignals& operator=(const ShutdownSignals&) = delete;

private:
    void wait();

    std::function<void()> onSignal_;
    std::atomic<bool> finishing_{false};
    std::atomic<bool> signalled_{false};
    std::thread thread_;
};

} // namespace mosspost::server
