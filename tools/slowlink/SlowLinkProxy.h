// A loopback TCP proxy that delivers every chunk, in each direction, a fixed delay after it arrived: a slow
// link.
#pragma once

#include "RoundTripClock.h"
#include "UniqueFd.h"

#include <atomic>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace mosspost::slowlink {
class ProxiedConnection;
}

// Listens on 127.0.0.1 at a free port and forwards to the target on its own thread until destroyed.
// requests() counts plain HTTP/1 request heads from clients; a TLS or HTTP/2 stream counts only as a
// connection. roundTrips() counts the round trips clients waited for, over every protocol (RoundTripClock);
// connecting is not delayed and counts none.
class SlowLinkProxy {
public:
    SlowLinkProxy(std::string targetHost, int targetPort, int delayMs);
    ~SlowLinkProxy();
    SlowLinkProxy(const SlowLinkProxy&) = delete;
    SlowLinkProxy& operator=(const SlowLinkProxy&) = delete;

    int port() const { return port_; }
    int connections() const { return connections_.load(); }
    int requests() const { return requests_.load(); }
    int roundTrips() const { return clock_.completed(); }
    // Applies to bytes that arrive from now on; bytes already waiting keep their order.
    void setDelayMs(int delayMs);

private:
    void run();
    void acceptClients();
    void wait();
    mosspost::slowlink::UniqueFd connectTarget() const;

    sockaddr_storage target_{};
    socklen_t targetLength_ = 0;
    mosspost::slowlink::UniqueFd listener_;
    mosspost::slowlink::UniqueFd wakeRead_;
    mosspost::slowlink::UniqueFd wakeWrite_;
    int port_ = 0;
    std::atomic<int> delayMs_;
    std::atomic<int> connections_{0};
    std::atomic<int> requests_{0};
    mosspost::slowlink::RoundTripClock clock_;
    std::atomic<bool> stopping_{false};
    std::vector<std::unique_ptr<mosspost::slowlink::ProxiedConnection>> links_; // the thread's alone
    std::thread thread_;                                                        // last: uses all of the above
};
