/*
 * Sends raw bytes over a fresh loopback TCP connection and turns whatever HTTP/1.x reply comes
 * back into an ExchangeReply. exchange runs a single poll loop that writes head, the repeated
 * pieces and the tail while reading at the same time. It stops writing at the first byte of reply
 * and stops reading once complete() finds the whole reply, on close, or after 15 seconds of
 * silence. parse then splits the bytes into status, lowercased headers and body.
 */
#include "RawExchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace mosspost::test {

namespace {

// Each poll waits at most 15 s; a poll that times out ends the exchange with whatever has been
// read.
constexpr int kWaitMs = 15000;

class Socket {
public:
    explicit Socket(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (fd_ < 0) {
            throw std::runtime_error("cannot make a socket");
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            throw std::runtime_error("cannot connect to the server");
        }
    }
    ~Socket() { ::close(fd_); }
    // Copying is deleted so the descriptor is closed exactly once.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// True once the reply's head and as much body as it announces are in.
bool complete(const std::string& in) {
    const auto end = in.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    std::string head = in.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    // The leading CRLF keeps the status line from matching and makes the name start a line;
    // lowercasing makes the match case-insensitive.
    const auto at = head.find("\r\ncontent-length:");
    if (at == std::string::npos) {
        return false; // read to the close
    }
    // 17 is the length of "\r\ncontent-length:", and stoul skips the space after it: for
    // "Content-Length: 5" the reply is complete once in.size() >= end + 4 + 5.
    const auto length = std::stoul(head.substr(at + 17));
    return in.size() >= end + 4 + length;
}

ExchangeReply parse(const std::string& in) {
    ExchangeReply out;
    const auto end = in.find("\r\n\r\n");
    // Anything not starting with "HTTP/1." or lacking a blank line gives status 0.
    if (in.rfind("HTTP/1.", 0) != 0 || end == std::string::npos || in.size() < 12) {
        return out;
    }
    // The status is the three characters at offset 9, as in "HTTP/1.1 200 OK", which gives 200.
    out.status = std::stoi(in.substr(9, 3));
    // Header lines start after the status line; each is split at its first colon and leading
    // spaces of the value are dropped. A repeated name keeps its last value.
    std::size_t pos = in.find("\r\n") + 2;
    while (pos < end) {
        const auto eol = in.find("\r\n", pos);
        const std::string line = in.substr(pos, eol - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return std::tolower(c); });
            const auto value = line.find_first_not_of(' ', colon + 1);
            out.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        pos = eol + 2;
    }
    // The body is everything after the blank line, which may be partial if reading stopped early.
    out.body = in.substr(end + 4);
    return out;
}

} // namespace

nlohmann::json ExchangeReply::json() const {
    // Passing false makes parse return a discarded value instead of throwing on bad JSON.
    auto doc = nlohmann::json::parse(body, nullptr, false);
    return doc.is_discarded() ? nlohmann::json() : doc;
}

ExchangeReply RawExchange::exchange(const std::string& head, const std::string& piece, std::size_t pieces,
                                    const std::string& tail) const {
    Socket socket(port_);
    std::string out = head;
    std::size_t sent = 0;
    std::size_t piecesLeft = pieces;
    bool tailQueued = false;
    bool sending = true;
    std::string in;
    char buffer[65536];
    while (true) {
        // Once the current buffer is fully sent, the next one is loaded: head, then piece `pieces`
        // times, then tail once. For example, pieces = 2 sends head, piece, piece, tail, and an
        // empty tail is skipped.
        if (sending && sent == out.size()) {
            sent = 0;
            if (piecesLeft > 0) {
                out = piece;
                --piecesLeft;
            } else if (!tailQueued && !tail.empty()) {
                out = tail;
                tailQueued = true;
            } else {
                sending = false;
            }
        }
        // POLLOUT is asked for only while sending, so after sending stops the loop waits only for
        // the reply.
        pollfd p{socket.fd(), static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, kWaitMs) <= 0) {
            break;
        }
        // Reading goes before writing; a recv of zero (close) or below (error) ends the loop.
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const auto n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            in.append(buffer, static_cast<std::size_t>(n));
            sending = false; // the server has answered: the rest of the request is moot
            if (complete(in)) {
                break;
            }
            continue;
        }
        if ((p.revents & POLLOUT) != 0) {
            const auto n = ::send(socket.fd(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            // A send error, such as a reset from a server that has already answered, stops sending
            // but keeps reading; MSG_NOSIGNAL avoids SIGPIPE.
            if (n < 0) {
                sending = false;
                continue;
            }
            sent += static_cast<std::size_t>(n);
        }
    }
    // Parses whatever arrived, giving status 0 when nothing did.
    return parse(in);
}

} // namespace mosspost::test
