#include "ProxiedConnection.h"

#include <array>
#include <cerrno>
#include <sys/socket.h>

namespace mosspost::slowlink {

namespace {

constexpr std::size_t kReadBytes = 64 * 1024;
// Past this many bytes waiting in one direction the proxy stops reading from its source.
constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;

} // namespace

ProxiedConnection::ProxiedConnection(UniqueFd client, UniqueFd server, RoundTripClock& clock)
    : clock_(clock) {
    client_.fd = std::move(client);
    server_.fd = std::move(server);
}

short ProxiedConnection::events(const Side& side, const Side& peer) const {
    short wanted = 0;
    if (side.readOpen && peer.outgoing.queuedBytes() < kMaxQueuedBytes) {
        wanted |= POLLIN;
    }
    // Due bytes still here after a flush mean the socket was full.
    if (side.outgoing.wantsWrite(Clock::now())) {
        wanted |= POLLOUT;
    }
    return wanted;
}

void ProxiedConnection::prepare(pollfd* fds) const {
    short clientEvents = events(client_, server_);
    short serverEvents = connected_ ? events(server_, client_) : short(POLLOUT);
    // A socket with nothing to wait for stays out of poll, whose hang-up reports would otherwise spin.
    fds[0] = {clientEvents ? client_.fd.get() : -1, clientEvents, 0};
    fds[1] = {serverEvents ? server_.fd.get() : -1, serverEvents, 0};
}

int ProxiedConnection::service(const pollfd* fds, Clock::time_point now, Clock::duration delay) {
    if (!connected_) {
        checkConnected(fds[1].revents);
    }
    int heads = 0;
    if (!failed_ && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        heads = receive(client_, server_, now + delay);
    }
    if (!failed_ && connected_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        receive(server_, client_, now + delay);
    }
    if (!failed_ && connected_) {
        send(server_, now);
    }
    if (!failed_) {
        // Counted before the write, so that a client holding its reply never sees an older count.
        clock_.replyDelivered(client_.outgoing.dueTurn(now));
        send(client_, now);
    }
    return heads;
}

void ProxiedConnection::checkConnected(short revents) {
    if (!(revents & (POLLOUT | POLLERR | POLLHUP))) {
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(server_.fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        failed_ = true; // the target refused: the client sees its connection closed
        return;
    }
    connected_ = true;
}

int ProxiedConnection::receive(Side& from, Side& to, Clock::time_point due) {
    if (!from.readOpen) {
        return 0;
    }
    std::array<char, kReadBytes> buffer;
    ssize_t n = ::recv(from.fd.get(), buffer.data(), buffer.size(), 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        return 0;
    }
    if (n <= 0) {
        // A reset travels like an orderly close, after the same delay.
        from.readOpen = false;
        to.outgoing.pushEnd(due);
        return 0;
    }
    std::string bytes(buffer.data(), static_cast<std::size_t>(n));
    const bool fromClient = &from == &client_;
    if (fromClient) {
        requestTurn_ = clock_.nextTurn();
    }
    int heads = fromClient ? heads_.feed(bytes) : 0;
    to.outgoing.push(std::move(bytes), due, requestTurn_);
    return heads;
}

void ProxiedConnection::send(Side& to, Clock::time_point now) {
    switch (to.outgoing.flush(to.fd.get(), now)) {
    case DelayedStream::Flush::Ended:
        to.writeEnded = true;
        break;
    case DelayedStream::Flush::Failed:
        failed_ = true;
        break;
    case DelayedStream::Flush::Pending:
    case DelayedStream::Flush::Blocked:
        break;
    }
}

std::optional<ProxiedConnection::Clock::time_point> ProxiedConnection::nextDue() const {
    auto toClient = client_.outgoing.nextDue();
    auto toServer = connected_ ? server_.outgoing.nextDue() : std::nullopt;
    if (toClient && toServer) {
        return std::min(*toClient, *toServer);
    }
    return toClient ? toClient : toServer;
}

} // namespace mosspost::slowlink
