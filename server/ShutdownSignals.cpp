/*
 * Turns SIGTERM or SIGINT into repeated calls of a stop function, made from a thread that waits in
 * sigwait; block() must run before other threads start so the signals stay pending for that wait
 * instead of ending the process.
 */
#include "ShutdownSignals.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <stdexcept>

namespace mosspost::server {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void ShutdownSignals::block() {
    const sigset_t set = stopSignals();
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        throw std::runtime_error("cannot block SIGTERM and SIGINT");
    }
}

ShutdownSignals::ShutdownSignals(std::function<void()> onSignal)
    : onSignal_(std::move(onSignal)), thread_([this] { wait(); }) {}

ShutdownSignals::~ShutdownSignals() {
    finishing_ = true;
    if (!signalled_) {
        // This SIGTERM only ends the sigwait, and since finishing_ is already true, onSignal_ is
        // not called.
        pthread_kill(thread_.native_handle(), SIGTERM);
    }
    thread_.join();
}

void ShutdownSignals::wait() {
    const sigset_t set = stopSignals();
    int received = 0;
    sigwait(&set, &received);
    signalled_ = true;
    // Repeats every 20 ms until the destructor sets finishing_.
    while (!finishing_) {
        onSignal_();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace mosspost::server
