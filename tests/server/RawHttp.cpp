/*
 * Keeps one TCP connection to the server, bound to a chosen local IPv4 source address, for
 * hand-built requests and their replies in turn. request only formats text, send writes it all,
 * and finishSending half-closes. read pulls bytes through fill into pending_ until one reply's
 * head and Content-Length body are in, then consumes just that reply, so a second pipelined reply
 * stays for the next read. closedWithin discards incoming data until the server closes the
 * connection.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mosspost::test {

namespace {

// Throws invalid_argument for text that is not a dotted IPv4 address.
sockaddr_in address(const std::string& ip, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + ip);
    }
    return addr;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

} // namespace

RawHttp::RawHttp(int port, const std::string& source) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    // Port 0 lets the kernel pick the local port while the source address is fixed, so the server
    // sees the connection come from `source`.
    const sockaddr_in local = address(source, 0);
    const sockaddr_in remote = address("127.0.0.1", port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
        // errno is read before close, which could overwrite it.
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot connect from " + source + ": " + reason);
    }
}

RawHttp::~RawHttp() {
    ::close(fd_);
}

std::string RawHttp::request(const std::string& method, const std::string& target,
                             const std::string& extraHeaders, const std::string& body) {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (!body.empty()) {
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    return text + "\r\n" + body;
}

// Loops over partial sends; returns false on an error or a zero-byte send, and MSG_NOSIGNAL turns
// a closed peer into an error rather than SIGPIPE.
bool RawHttp::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// After this half-close the server reads end of input, while replies can still be read.
void RawHttp::finishSending() {
    ::shutdown(fd_, SHUT_WR);
}

// One poll bounded by the time left, then one recv of up to 16 KiB appended to pending_; returns
// false on a passed deadline, a timeout, close or error.
bool RawHttp::fill(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
        return false;
    }
    char chunk[16384];
    const auto n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        return false;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

RawReply RawHttp::read(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::size_t headEnd = 0;
    // A timeout or close before the head is complete gives an empty RawReply, with status 0
    // assuming RawReply defaults it like ExchangeReply; the bytes already read stay in pending_.
    while ((headEnd = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(deadline)) {
            return {};
        }
    }
    RawReply reply;
    const std::string head = pending_.substr(0, headEnd);
    // The status is the three characters after the first space: "HTTP/1.1 404 Not Found" gives
    // 404.
    reply.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    // `at` steps from one CRLF to the next, and the last header line runs to the end of the head.
    for (auto at = head.find("\r\n"); at != std::string::npos;) {
        const auto next = head.find("\r\n", at + 2);
        const std::string line =
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            const auto value = line.find_first_not_of(' ', colon + 1);
            reply.headers[lower(line.substr(0, colon))] =
                value == std::string::npos ? "" : line.substr(value);
        }
        at = next;
    }
    // Without content-length the body is taken as empty.
    const auto length =
        reply.headers.count("content-length") ? std::stoul(reply.headers["content-length"]) : 0;
    while (pending_.size() < headEnd + 4 + length) {
        if (!fill(deadline)) {
            return {};
        }
    }
    reply.body = pending_.substr(headEnd + 4, length);
    // Only this reply is erased, so bytes of a following reply stay for the next read.
    pending_.erase(0, headEnd + 4 + length);
    return reply;
}

// Returns true once recv reports close or error, and false if the deadline passes first; any data
// that arrives meanwhile is thrown away.
bool RawHttp::closedWithin(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char chunk[16384];
        if (::recv(fd_, chunk, sizeof chunk, 0) <= 0) {
            return true;
        }
    }
}

} // namespace mosspost::test
