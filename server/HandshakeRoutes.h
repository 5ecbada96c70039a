// Register (GET, POST, PUT) and Login (GET, POST): the only routes without a login token.
#pragma once

#include "Endpoint.h"
#include "Handshakes.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

// The body of POST Register: the id that GET Register gave, and the name it was asked for.
struct ChallengeRequest {
    std::string clientId;
    std::string clientName;
};

// The body of PUT Register: the id and the answer to its challenge.
struct ChallengeAnswer {
    std::string clientId;
    std::string answer;
};

class HandshakeRoutes {
public:
    explicit HandshakeRoutes(Handshakes& handshakes) : handshakes_(handshakes) {}

    void mount(Router& router, const std::string& base);

    // Typed bodies; a bad member is an ApiError 400 or 413.
    static ChallengeRequest readChallengeRequest(const std::string& body);
    static ChallengeAnswer readChallengeAnswer(const std::string& body);
    static std::string readLoginAnswer(const std::string& body);

private:
    Reply startRegistration(const HttpRequest& req);
    Reply challenge(const HttpRequest& req);
    Reply completeRegistration(const HttpRequest& req);
    Reply question(const HttpRequest& req);
    Reply answer(const HttpRequest& req);

    Handshakes& handshakes_;
};

} // namespace mosspost::server
