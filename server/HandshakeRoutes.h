// Register (GET, POST, PUT) and Login (GET, POST): the only routes without a login token.
#pragma once

#include "Endpoint.h"
#include "Handshakes.h"

#include <httplib.h>

#include <string>

namespace mosspost::server {

class HandshakeRoutes {
public:
    explicit HandshakeRoutes(Handshakes& handshakes) : handshakes_(handshakes) {}

    void mount(httplib::Server& server, const std::string& base);

private:
    Reply startRegistration(const httplib::Request& req);
    Reply challenge(const httplib::Request& req);
    Reply completeRegistration(const httplib::Request& req);
    Reply question(const httplib::Request& req);
    Reply answer(const httplib::Request& req);

    Handshakes& handshakes_;
};

} // namespace mosspost::server
