#include "TlsConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mosspost::loadtest {

namespace {

// Sends and receives on the socket give up after this many seconds, so a silent server makes
// SSL_read or SSL_write fail and exchange return 0.
constexpr int kTimeoutSeconds = 10;

sockaddr_in loopback(const std::string& address, int port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &out.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address: " + address);
    }
    return out;
}

// The Content-Length of a reply head, -1 when it has none.
long contentLength(std::string head) {
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = head.find("\r\ncontent-length:");
    // The offset 17 is the length of "\r\ncontent-length:". strtol skips the spaces after the
    // colon, so "Content-Length: 42" yields 42. Lowercasing first makes the match ignore case.
    return at == std::string::npos ? -1 : std::strtol(head.c_str() + at + 17, nullptr, 10);
}

} // namespace

std::shared_ptr<SSL_CTX> TlsConnection::anyCertificate() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        throw std::runtime_error("cannot make a TLS client context");
    }
    // With SSL_VERIFY_NONE the handshake completes whatever certificate the server shows. The
    // shared_ptr frees the context when the last holder lets go.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    return {context, SSL_CTX_free};
}

TlsConnection::TlsConnection(const std::shared_ptr<SSL_CTX>& context, int port, const std::string& source)
    : context_(context) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) {
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    }
    const timeval timeout{kTimeoutSeconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Port 0 lets the system pick the local port. Binding before connect makes the connection come
    // from the given source address.
    const sockaddr_in from = loopback(source, 0);
    const sockaddr_in to = loopback("127.0.0.1", port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        const std::string reason = std::strerror(errno);
        ::close(fd_);
        throw std::runtime_error("cannot connect from " + source + ": " + reason);
    }
    ssl_ = SSL_new(context_.get());
    if (ssl_ == nullptr || SSL_set_fd(ssl_, fd_) != 1 || SSL_connect(ssl_) != 1) {
        if (ssl_ != nullptr) {
            SSL_free(ssl_);
        }
        ::close(fd_);
        throw std::runtime_error("the TLS handshake from " + source + " failed");
    }
}

TlsConnection::~TlsConnection() {
    SSL_free(ssl_);
    ::close(fd_);
}

int TlsConnection::exchange(const std::string& request) {
    if (SSL_write(ssl_, request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size())) {
        return 0;
    }
    std::string reply;
    char chunk[4096];
    long total = -1;
    while (total < 0 || static_cast<long>(reply.size()) < total) {
        const int n = SSL_read(ssl_, chunk, sizeof chunk);
        if (n <= 0) {
            return 0;
        }
        reply.append(chunk, static_cast<std::size_t>(n));
        // Once the blank line ending the head appears, total covers the head plus the body. A
        // blank line at offset 100 with Content-Length 20 gives 104 + 20 = 124 bytes. With no
        // Content-Length the body counts as 0.
        if (const auto end = reply.find("\r\n\r\n"); total < 0 && end != std::string::npos) {
            const long length = contentLength(reply.substr(0, end + 2));
            total = static_cast<long>(end + 4) + std::max(0L, length);
        }
    }
    // Only a reply starting with "HTTP/1.1 " yields a code, which atoi reads from offset 9, just
    // past that prefix. Anything else gives 0.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

} // namespace mosspost::loadtest
