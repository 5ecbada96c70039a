// Register (GET, POST, PUT) and Login (GET, POST): the only routes without a login token.
#pragma once

#include "Endpoint.h"
#include "Handshakes.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

class HandshakeRoutes {
public:
    explicit HandshakeRoutes(Handshakes& handshakes) : handshakes_(handshakes) {}

    void mount(Router& router, const std::string& base);

private:
    Reply startRegistration(const HttpRequest& req);
    Reply challenge(const HttpRequest& req);
    Reply completeRegistration(const HttpRequest& req);
    Reply question(const HttpRequest& req);
    Reply answer(const HttpRequest& req);

    Handshakes& handshakes_;
};

} // namespace mosspost::server
