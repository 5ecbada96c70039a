/*
 * Speaks the Mosspost HTTP API for tests, with every call going through send, which prefixes
 * /MosspostAPI/ and turns the reply into an Answer. Registration is three requests whose answers
 * are computed locally with the rotorix Engine and Base64, and it yields the authKey that login
 * needs. Login then stores the dsToken in the Identity, and auth() reads it back out for every
 * later resource call. So registerClient must run before login, and login before any call that
 * uses auth(); enrol does both steps in that order.
 */
#include "ApiClient.h"

#include <csignal>

#include "Base64.h"
#include "RotorixEngine.h"

#include <random>
#include <stdexcept>

namespace mosspost::test {

using nlohmann::json;

namespace {

// Throws with the step name, the status and the reply body, so a failing setup step says which
// request went wrong.
void expectStatus(const Answer& a, int status, const char* step) {
    if (a.status != status) {
        throw std::runtime_error(std::string(step) + " answered HTTP " + std::to_string(a.status) + ": " +
                                 a.body.dump());
    }
}

} // namespace

ApiClient::ApiClient(const std::string& url) : http_(url) {
    // The server may refuse an oversized body before reading it; the broken pipe must not kill the test.
    std::signal(SIGPIPE, SIG_IGN);
    // Replies get up to 60 seconds to arrive, which leaves time for large or deeply nested bodies,
    // while connecting gets up to 10 seconds.
    http_.set_read_timeout(60, 0);
    http_.set_connection_timeout(10, 0);
}

Answer ApiClient::send(const std::string& method, const std::string& resource, const std::string& body,
                       const httplib::Headers& headers, const httplib::Params& query) {
    httplib::Request req;
    req.method = method;
    req.path = httplib::append_query_params("/MosspostAPI/" + resource, query);
    req.headers = headers;
    // POST, PUT and DELETE always carry a body and Content-Type, even when the body is empty. A
    // GET carries them only when a body is given.
    if (!body.empty() || method == "POST" || method == "PUT" || method == "DELETE") {
        req.body = body;
        req.set_header("Content-Type", "application/json");
    }
    const auto res = http_.send(req);
    // Only a transport failure throws here. HTTP error statuses come back as ordinary Answers, so
    // tests can check refusals.
    if (!res) {
        throw std::runtime_error("no reply to " + method + " " + resource + ": " +
                                 httplib::to_string(res.error()));
    }
    Answer a;
    a.status = res->status;
    a.headers = res->headers;
    // The body is parsed without exceptions. A reply that is not JSON becomes null, and code()
    // then reports -1.
    a.body = json::parse(res->body, nullptr, false);
    if (a.body.is_discarded()) {
        a.body = nullptr;
    }
    return a;
}

// Registration is three steps. GET returns the clientID and a key, POST returns a cipher
// challenge, and PUT with the computed answer returns the authKey.
Identity ApiClient::registerClient(const std::string& name) {
    Identity who;
    who.name = name;
    const auto start = send("GET", "Register", "", {}, {{"client_name", name}});
    expectStatus(start, 200, "GET Register");
    who.id = start.body.at("clientID").get<std::string>();

    const auto challenge = send("POST", "Register", json{{"clientName", name}, {"clientID", who.id}}.dump());
    expectStatus(challenge, 200, "POST Register");
    const auto answer = challengeAnswer(who.id, name, start.body.at("key").get<std::string>(),
                                        challenge.body.at("challangeCipher").get<std::string>());

    const auto done = send("PUT", "Register", json{{"clientID", who.id}, {"challangeAnswer", answer}}.dump());
    // Both 200 and 201 are accepted. Any other status reaches expectStatus, which then throws.
    if (done.status != 200 && done.status != 201) {
        expectStatus(done, 201, "PUT Register");
    }
    who.authKey = done.body.at("authKey").get<std::string>();
    return who;
}

Answer ApiClient::login(Identity& who) {
    const httplib::Headers idHeader{{"client_id", who.id}};
    const auto q = send("GET", "Login", "", idHeader);
    expectStatus(q, 200, "GET Login");
    const auto answer = loginAnswer(who.authKey, q.body.at("question").get<std::string>());
    const auto a = send("POST", "Login", json{{"answer", answer}}.dump(), idHeader);
    // The token is stored only when the body's code is 200. The reply is returned either way, so
    // callers can test refused logins.
    if (a.code() == 200) {
        who.token = a.body.at("dsToken").get<std::string>();
    }
    return a;
}

Identity ApiClient::enrol(const std::string& name) {
    Identity who = registerClient(name);
    const auto a = login(who);
    // The first check tests the HTTP status, and the next one tests the JSON "code". A reply can
    // pass one check and fail the other.
    expectStatus(a, 200, "POST Login");
    if (a.code() != 200) {
        throw std::runtime_error("login refused: " + a.body.dump());
    }
    return who;
}

// Decrypts the challenge with the registration key and prefixes "<id>_<name>_", so id "X" with
// name "Bob" gives "X_Bob_" followed by the plain challenge. It then encrypts the result with the
// same key and Base64-encodes it.
std::string ApiClient::challengeAnswer(const std::string& id, const std::string& name,
                                       const std::string& regKey, const std::string& challengeCipher) {
    const auto key = server::Base64::decode(regKey);
    const auto c = rotorix::Engine::decrypt(key, server::Base64::decode(challengeCipher));
    const std::string prefix = id + "_" + name + "_";
    rotorix::Bytes plain(prefix.begin(), prefix.end());
    plain.insert(plain.end(), c.begin(), c.end());
    return server::Base64::encode(rotorix::Engine::encrypt(key, plain));
}

std::string ApiClient::loginAnswer(const std::string& authKey, const std::string& question) {
    // The login answer is the question decrypted with the authKey, sent back in Base64 without
    // being encrypted again.
    return server::Base64::encode(
        rotorix::Engine::decrypt(server::Base64::decode(authKey), server::Base64::decode(question)));
}

httplib::Headers ApiClient::auth(const Identity& who) {
    return {{"client_id", who.id}, {"dsToken", who.token}};
}

// Builds 32 uppercase hex digits with a dash before digits 8, 12, 16 and 20, which gives
// 8-4-4-4-12 groups and 36 characters. Each thread seeds its own generator once.
std::string ApiClient::newGuid() {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) {
            out += '-';
        }
        out += hex[rng() % 16];
    }
    return out;
}

Answer ApiClient::createDrop(const Identity& who, const std::string& dropId, const std::string& alias,
                             int type, int ttl, int maxMsg) {
    return send(
        "POST", "Drop",
        json{{"dropID", dropId}, {"alias", alias}, {"type", type}, {"ttl", ttl}, {"maxMsg", maxMsg}}.dump(),
        auth(who));
}

std::string ApiClient::newDrop(const Identity& who, int type, const std::string& alias, int maxMsg) {
    const auto id = newGuid();
    // The ttl is fixed at 30, and the call throws unless the server answers 201.
    expectStatus(createDrop(who, id, alias, type, 30, maxMsg), 201, "POST Drop");
    return id;
}

Answer ApiClient::getDrop(const Identity& who, const std::string& dropId, int msgmax) {
    return send("GET", "Drop", "", auth(who), {{"dropid", dropId}, {"msgmax", std::to_string(msgmax)}});
}

Answer ApiClient::postMessage(const Identity& who, const std::string& dropId, const std::string& text,
                              const std::string& blob) {
    return send("PUT", "Message",
                json{{"dropID", dropId},
                     {"author", who.name},
                     {"message", text},
                     {"msgBlobType", blob.empty() ? "" : "bin"},
                     {"msgBlob", blob}}
                    .dump(),
                auth(who));
}

Answer ApiClient::dropAction(const Identity& who, const std::string& dropId, const std::string& action) {
    return send("DELETE", "Drop", json{{"dropID", dropId}, {"action", action}}.dump(), auth(who));
}

Answer ApiClient::createInvite(const Identity& who, const std::string& dropId, const std::string& pass,
                               const std::string& comKey, int valid, int role) {
    return send(
        "POST", "Invite",
        json{{"dropID", dropId}, {"pass", pass}, {"comKey", comKey}, {"valid", valid}, {"role", role}}.dump(),
        auth(who));
}

Answer ApiClient::acceptInvite(const Identity& who, long long invId, const std::string& pass) {
    return send("PUT", "Invite", json{{"invID", invId}, {"pass", pass}}.dump(), auth(who));
}

// The two flags travel as the query texts "TRUE" and "FALSE".
Answer ApiClient::search(const Identity& who, const std::string& text, bool bulletins, bool displays) {
    return send("GET", "DropSearch", "", auth(who),
                {{"search", text},
                 {"inclBull", bulletins ? "TRUE" : "FALSE"},
                 {"inclDisp", displays ? "TRUE" : "FALSE"}});
}

} // namespace mosspost::test
