/*
 * Maps the registration and login handshake onto HTTP. The three Register methods start a
 * registration, answer a challenge request and complete it; the two Login methods ask a question
 * and check the answer. Each route passes its input to handshakes_ and wraps the result as JSON.
 * Bodies are read through JsonRequest with byte limits, while the login routes take the client id
 * from a URL-decoded client_id header instead of the body.
 */
#include "HandshakeRoutes.h"

#include "ApiError.h"
#include "JsonRequest.h"
#include "UrlText.h"
#include "rules/Limits.h"

namespace mosspost::server {

namespace {

// The login requests send the client id URL-encoded.
std::string loginClientId(const HttpRequest& req) {
    // An absent header is refused with 400 before anything is decoded.
    if (!req.hasHeader("client_id")) {
        throw ApiError(400, "missing header client_id");
    }
    return UrlText::decode(req.header("client_id"), false);
}

} // namespace

void HandshakeRoutes::mount(Router& router, const std::string& base) {
    router.add("GET", base + "/Register",
               {Endpoint("Register", [this](const HttpRequest& req) { return startRegistration(req); })});
    router.add("POST", base + "/Register",
               {Endpoint("Register", [this](const HttpRequest& req) { return challenge(req); })});
    router.add("PUT", base + "/Register",
               {Endpoint("Register", [this](const HttpRequest& req) { return completeRegistration(req); })});
    router.add("GET", base + "/Login",
               {Endpoint("Login", [this](const HttpRequest& req) { return question(req); })});
    router.add("POST", base + "/Login",
               {Endpoint("Login", [this](const HttpRequest& req) { return answer(req); })});
}

Reply HandshakeRoutes::startRegistration(const HttpRequest& req) {
    if (!req.hasParam("client_name")) {
        throw ApiError(400, "missing query parameter client_name");
    }
    // The peer address in req.client goes along with the name; the reply returns the new client id
    // and its registration key.
    const auto start = handshakes_.startRegistration(req.param("client_name"), req.client);
    return {200, {{"code", 200}, {"clientID", start.clientId}, {"key", start.regKey}}};
}

ChallengeRequest HandshakeRoutes::readChallengeRequest(const std::string& text) {
    const JsonRequest body(text);
    return {body.text("clientID", rules::kMaxIdBytes), body.text("clientName", rules::kMaxClientNameBytes)};
}

ChallengeAnswer HandshakeRoutes::readChallengeAnswer(const std::string& text) {
    const JsonRequest body(text);
    // Member names are matched exactly as written, and the answer is capped at
    // rules::kMaxAnswerBytes.
    return {body.text("clientID", rules::kMaxIdBytes), body.text("challangeAnswer", rules::kMaxAnswerBytes)};
}

std::string HandshakeRoutes::readLoginAnswer(const std::string& text) {
    return JsonRequest(text).text("answer", rules::kMaxAnswerBytes);
}

Reply HandshakeRoutes::challenge(const HttpRequest& req) {
    const auto [clientId, clientName] = readChallengeRequest(req.body);
    const auto cipher = handshakes_.challenge(clientId, clientName);
    return {200, {{"code", 200}, {"challangeCipher", cipher}}};
}

Reply HandshakeRoutes::completeRegistration(const HttpRequest& req) {
    const auto [clientId, answer] = readChallengeAnswer(req.body);
    // A completed registration answers 201 with the auth key.
    const auto authKey = handshakes_.completeRegistration(clientId, answer);
    return {201, {{"code", 201}, {"authKey", authKey}}};
}

Reply HandshakeRoutes::question(const HttpRequest& req) {
    const auto q = handshakes_.question(loginClientId(req));
    return {200, {{"code", 200}, {"question", q}}};
}

Reply HandshakeRoutes::answer(const HttpRequest& req) {
    const auto clientId = loginClientId(req);
    const auto result = handshakes_.answer(clientId, readLoginAnswer(req.body));
    if (!result.accepted) {
        // The client reads a refused login from the reply's code, not from the HTTP status.
        return {200, {{"code", 401}, {"message", "Login"}, {"errorMsg", result.reason}}};
    }
    // An accepted login's token is sent back as dsToken.
    return {200, {{"code", 200}, {"dsToken", result.token}}};
}

} // namespace mosspost::server
