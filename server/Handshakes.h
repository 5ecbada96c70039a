// The registration and login handshakes: challenges made and checked with the cipher engine.
#pragma once

#include "ClientStore.h"
#include "TokenStore.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

struct RegistrationStart {
    std::string clientId;
    std::string regKey; // Base64
};

// Outcome of a login answer: a token, or the reason it was refused.
struct LoginResult {
    bool accepted = false;
    std::string token;
    std::string reason;
};

class Handshakes {
public:
    static constexpr std::int64_t kRegistrationLifetime = 600;
    static constexpr std::int64_t kQuestionLifetime = 300;

    Handshakes(ClientStore& clients, TokenStore& tokens) : clients_(clients), tokens_(tokens) {}

    RegistrationStart startRegistration(const std::string& name);
    // Base64 challenge cipher under the registration key.
    std::string challenge(const std::string& clientId, const std::string& name);
    // Base64 authentication key of the new client; ApiError 403 for a wrong answer.
    std::string completeRegistration(const std::string& clientId, const std::string& answer);

    // Base64 question cipher under the client's authentication key; ApiError 404 for an unknown client.
    std::string question(const std::string& clientId);
    LoginResult answer(const std::string& clientId, const std::string& answer);

private:
    PendingRegistration livePending(const std::string& clientId);

    ClientStore& clients_;
    TokenStore& tokens_;
};

} // namespace mosspost::server
