// The registration and login handshakes: challenges made and checked with the cipher engine.
#pragma once

#include "ClientStore.h"
#include "RateLimiter.h"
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
    static constexpr std::int64_t kQuestionLifetime = 120;
    // Open login questions per client: a stranger asking for questions cannot crowd out the client's own.
    static constexpr int kOpenQuestions = 4;
    static constexpr std::int64_t kRegistrationWindow = 60;

    // registrationsPerWindow: registrations one address may start per minute; 0 for no limit.
    Handshakes(ClientStore& clients, TokenStore& tokens, RateLimiter& limiter, int registrationsPerWindow)
        : clients_(clients), tokens_(tokens), limiter_(limiter),
          registrationsPerWindow_(registrationsPerWindow) {}

    // ApiError 429 when the address has started too many registrations this minute.
    RegistrationStart startRegistration(const std::string& name, const std::string& address);
    // Base64 challenge cipher under the registration key.
    std::string challenge(const std::string& clientId, const std::string& name);
    // Base64 authentication key of the new client; ApiError 403 for a wrong answer.
    std::string completeRegistration(const std::string& clientId, const std::string& answer);

    // Base64 question cipher under the client's authentication key; ApiError 404 for an unknown client.
    std::string question(const std::string& clientId);
    // Accepted when it answers any of the client's open questions, which it uses up.
    LoginResult answer(const std::string& clientId, const std::string& answer);

private:
    PendingRegistration livePending(const std::string& clientId);
    std::string knownAuthKey(const std::string& clientId);

    ClientStore& clients_;
    TokenStore& tokens_;
    RateLimiter& limiter_;
    int registrationsPerWindow_;
};

} // namespace mosspost::server
