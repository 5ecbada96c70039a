// One HTTPS connection held open by hand, for counting what the server spends on idle TLS clients.
#pragma once

#include <openssl/ssl.h>

#include <memory>
#include <string>

namespace mosspost::loadtest {

class TlsConnection {
public:
    // A client context that takes any certificate: the connections only measure the server, on loopback.
    static std::shared_ptr<SSL_CTX> anyCertificate();

    // Connects from the source address and completes the handshake; throws when either fails.
    TlsConnection(const std::shared_ptr<SSL_CTX>& context, int port, const std::string& source);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    // Sends the request and reads its whole reply (by its Content-Length); the status, 0 when none came.
    int exchange(const std::string& request);

private:
    std::shared_ptr<SSL_CTX> context_;
    int fd_ = -1;
    SSL* ssl_ = nullptr;
};

} // namespace mosspost::loadtest
