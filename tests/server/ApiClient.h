// Drives the Mosspost protocol over HTTP the way the client does, including both handshakes.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <string>

namespace mosspost::test {

struct Answer {
    int status = 0;
    nlohmann::json body; // null when the reply was not JSON
    httplib::Headers headers;
    int code() const { return body.is_object() && body.contains("code") ? body["code"].get<int>() : -1; }
};

struct Identity {
    std::string id;
    std::string name;
    std::string authKey;
    std::string token;
};

class ApiClient {
public:
    explicit ApiClient(const std::string& url);

    Answer send(const std::string& method, const std::string& resource, const std::string& body = "",
                const httplib::Headers& headers = {}, const httplib::Params& query = {});

    // Registers a new client and logs it in.
    Identity enrol(const std::string& name);
    Identity registerClient(const std::string& name);
    // Runs the login handshake and stores the token; returns the POST Login reply.
    Answer login(Identity& who);

    static httplib::Headers auth(const Identity& who);
    // The client's side of each handshake: the registration PUT's "challangeAnswer" and the login
    // POST's "answer".
    static std::string challengeAnswer(const std::string& id, const std::string& name,
                                       const std::string& regKey, const std::string& challengeCipher);
    static std::string loginAnswer(const std::string& authKey, const std::string& question);
    static std::string newGuid();

    Answer createDrop(const Identity& who, const std::string& dropId, const std::string& alias, int type,
                      int ttl = 30, int maxMsg = 100);
    // Creates a drop under a fresh GUID and returns that GUID.
    std::string newDrop(const Identity& who, int type, const std::string& alias = "a drop", int maxMsg = 100);
    Answer getDrop(const Identity& who, const std::string& dropId, int msgmax);
    Answer postMessage(const Identity& who, const std::string& dropId, const std::string& text,
                       const std::string& blob = "");
    Answer dropAction(const Identity& who, const std::string& dropId, const std::string& action);
    Answer createInvite(const Identity& who, const std::string& dropId, const std::string& pass,
                        const std::string& comKey, int valid, int role);
    Answer acceptInvite(const Identity& who, long long invId, const std::string& pass);
    Answer search(const Identity& who, const std::string& text, bool bulletins, bool displays);

private:
    httplib::Client http_;
};

} // namespace mosspost::test
