/*
 * Runs a loopback TCP proxy on its own thread. The constructor resolves the target once, listens
 * on a free loopback port, opens a wake-up pipe and then starts the thread. Each wait round polls
 * the pipe, the listener and two entries per ProxiedConnection. It accepts new clients, lets each
 * link do its due work, adds their head counts to requests_ and drops finished links. The
 * destructor sets stopping_ and writes to the pipe so that poll returns and the thread can be
 * joined. The delay and the counters are atomics because other threads read them or set them.
 */
#include "SlowLinkProxy.h"

#include "ProxiedConnection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <system_error>

using mosspost::slowlink::ProxiedConnection;
using mosspost::slowlink::UniqueFd;

namespace {

[[noreturn]] void raiseErrno(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "slow-link proxy: " + what);
}

void checkDelay(int delayMs) {
    if (delayMs < 0) {
        throw std::invalid_argument("slow-link proxy: the delay must not be negative");
    }
}

// Small chunks must leave at once, or Nagle's algorithm adds its own delay to ours.
void disableNagle(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

UniqueFd listenLoopback(int& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        raiseErrno("cannot open a socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname reads back which one.
    address.sin_port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0) {
        raiseErrno("cannot listen on 127.0.0.1");
    }
    socklen_t length = sizeof address;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        raiseErrno("cannot read the listening port");
    }
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

SlowLinkProxy::SlowLinkProxy(std::string targetHost, int targetPort, int delayMs) : delayMs_(delayMs) {
    checkDelay(delayMs);
    if (targetPort <= 0 || targetPort > 65535) {
        throw std::invalid_argument("slow-link proxy: target port " + std::to_string(targetPort) +
                                    " is out of range");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int rc = ::getaddrinfo(targetHost.c_str(), std::to_string(targetPort).c_str(), &hints, &found);
    if (rc != 0) {
        throw std::runtime_error("slow-link proxy: cannot resolve " + targetHost + ": " + ::gai_strerror(rc));
    }
    // Only the first resolved address is kept, and each connection goes to that address.
    std::memcpy(&target_, found->ai_addr, found->ai_addrlen);
    targetLength_ = found->ai_addrlen;
    ::freeaddrinfo(found);

    listener_ = listenLoopback(port_);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        raiseErrno("cannot open its wake-up pipe");
    }
    wakeRead_ = UniqueFd(wake[0]);
    wakeWrite_ = UniqueFd(wake[1]);
    // Started last, once every member the thread uses has been set.
    thread_ = std::thread([this] { run(); });
}

SlowLinkProxy::~SlowLinkProxy() {
    stopping_ = true;
    char byte = 0;
    // Retried only when interrupted; the byte makes the pipe readable and wakes poll.
    while (::write(wakeWrite_.get(), &byte, 1) < 0 && errno == EINTR) {
    }
    // Joined before the members go away, because run() uses them.
    thread_.join();
}

void SlowLinkProxy::setDelayMs(int delayMs) {
    checkDelay(delayMs);
    delayMs_ = delayMs;
}

void SlowLinkProxy::run() {
    while (!stopping_) {
        wait();
    }
}

// One poll over the listener, the wake-up pipe and every link, then each link does its due work.
void SlowLinkProxy::wait() {
    // Two slots per link, which the link's prepare fills in.
    std::vector<pollfd> fds(2 + 2 * links_.size());
    fds[0] = {wakeRead_.get(), POLLIN, 0};
    fds[1] = {listener_.get(), POLLIN, 0};
    auto now = ProxiedConnection::Clock::now();
    int timeoutMs = -1;
    for (std::size_t i = 0; i < links_.size(); ++i) {
        links_[i]->prepare(&fds[2 + 2 * i]);
        if (auto due = links_[i]->nextDue()) {
            // Rounded up, so a due time 2.3 ms away gives 3 ms and poll does not wake early and
            // spin; a time already past gives 0.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
            int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
            // Uses the earliest due time; if no link has one, timeoutMs stays -1 and poll waits
            // until an fd is ready.
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
    }
    // An interrupted poll counts as a round with no events.
    if (::poll(fds.data(), fds.size(), timeoutMs) < 0 && errno != EINTR) {
        raiseErrno("poll failed");
    }
    if (fds[1].revents & POLLIN) {
        acceptClients();
    }
    now = ProxiedConnection::Clock::now();
    // Read once per round, so every link serviced in this round uses the same delay.
    std::chrono::milliseconds delay(delayMs_.load());
    // Links accepted just now sit past the polled entries; they start on the next round.
    std::size_t polled = (fds.size() - 2) / 2;
    for (std::size_t i = 0; i < polled; ++i) {
        requests_ += links_[i]->service(&fds[2 + 2 * i], now, delay);
    }
    std::erase_if(links_, [](const auto& link) { return link->finished(); });
}

void SlowLinkProxy::acceptClients() {
    while (true) {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client.valid()) {
            return; // EAGAIN once drained; a failed accept drops only that client
        }
        // Counted even when the target cannot be reached; the client socket is then closed as it
        // leaves scope.
        ++connections_;
        disableNagle(client.get());
        UniqueFd server = connectTarget();
        if (server.valid()) {
            links_.push_back(
                std::make_unique<ProxiedConnection>(std::move(client), std::move(server), clock_));
        }
    }
}

UniqueFd SlowLinkProxy::connectTarget() const {
    UniqueFd fd(::socket(target_.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) {
        return fd;
    }
    disableNagle(fd.get());
    // A non-blocking connect normally returns EINPROGRESS; the link deals with it finishing later.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target_), targetLength_) != 0 &&
        errno != EINPROGRESS) {
        fd.reset(); // refused at once: closing the client tells it so
    }
    return fd;
}
