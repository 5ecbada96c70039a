#include "HandshakeRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"

namespace mosspost::server {

namespace {

constexpr std::size_t kMaxIdBytes = 64;
constexpr std::size_t kMaxNameBytes = 400;
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

// The login requests send the client id URL-encoded.
std::string loginClientId(const httplib::Request& req) {
    if (!req.has_header("client_id")) {
        throw ApiError(400, "missing header client_id");
    }
    return httplib::detail::decode_url(req.get_header_value("client_id"), false);
}

} // namespace

void HandshakeRoutes::mount(httplib::Server& server, const std::string& base) {
    const auto bind = [this](Reply (HandshakeRoutes::*fn)(const httplib::Request&)) {
        return [this, fn](const httplib::Request& req) { return (this->*fn)(req); };
    };
    server.Get(base + "/Register", Endpoint("Register", bind(&HandshakeRoutes::startRegistration)));
    server.Post(base + "/Register", Endpoint("Register", bind(&HandshakeRoutes::challenge)));
    server.Put(base + "/Register", Endpoint("Register", bind(&HandshakeRoutes::completeRegistration)));
    server.Get(base + "/Login", Endpoint("Login", bind(&HandshakeRoutes::question)));
    server.Post(base + "/Login", Endpoint("Login", bind(&HandshakeRoutes::answer)));
}

Reply HandshakeRoutes::startRegistration(const httplib::Request& req) {
    if (!req.has_param("client_name")) {
        throw ApiError(400, "missing query parameter client_name");
    }
    const auto start = handshakes_.startRegistration(req.get_param_value("client_name"));
    return {200, {{"code", 200}, {"clientID", start.clientId}, {"key", start.regKey}}};
}

ChallengeRequest HandshakeRoutes::readChallengeRequest(const std::string& text) {
    const JsonRequest body(text);
    return {body.text("clientID", kMaxIdBytes), body.text("clientName", kMaxNameBytes)};
}

ChallengeAnswer HandshakeRoutes::readChallengeAnswer(const std::string& text) {
    const JsonRequest body(text);
    return {body.text("clientID", kMaxIdBytes), body.text("challangeAnswer", kMaxAnswerBytes)};
}

std::string HandshakeRoutes::readLoginAnswer(const std::string& text) {
    return JsonRequest(text).text("answer", kMaxAnswerBytes);
}

Reply HandshakeRoutes::challenge(const httplib::Request& req) {
    const auto [clientId, clientName] = readChallengeRequest(req.body);
    const auto cipher = handshakes_.challenge(clientId, clientName);
    return {200, {{"code", 200}, {"challangeCipher", cipher}}};
}

Reply HandshakeRoutes::completeRegistration(const httplib::Request& req) {
    const auto [clientId, answer] = readChallengeAnswer(req.body);
    const auto authKey = handshakes_.completeRegistration(clientId, answer);
    return {201, {{"code", 201}, {"authKey", authKey}}};
}

Reply HandshakeRoutes::question(const httplib::Request& req) {
    const auto q = handshakes_.question(loginClientId(req));
    return {200, {{"code", 200}, {"question", q}}};
}

Reply HandshakeRoutes::answer(const httplib::Request& req) {
    const auto clientId = loginClientId(req);
    const auto result = handshakes_.answer(clientId, readLoginAnswer(req.body));
    if (!result.accepted) {
        // The client reads a refused login from the reply's code, not from the HTTP status.
        return {200, {{"code", 401}, {"message", "Login"}, {"errorMsg", result.reason}}};
    }
    return {200, {{"code", 200}, {"dsToken", result.token}}};
}

} // namespace mosspost::server
