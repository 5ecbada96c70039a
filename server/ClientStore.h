// Registered clients, pending registrations and open login questions.
#pragma once

#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>

namespace mosspost::server {

struct PendingRegistration {
    std::string clientId;
    std::string name;
    std::string regKey;                   // Base64 of the plain registration key
    std::optional<std::string> challenge; // Base64 of the challenge bytes, once issued
    std::int64_t createdAt = 0;
};

struct LoginQuestion {
    std::string answerHash; // SHA-256 hex of the question's plain bytes
    std::int64_t createdAt = 0;
};

class ClientStore {
public:
    explicit ClientStore(Database& db) : db_(db) {}

    void addRegistration(const PendingRegistration& reg);
    std::optional<PendingRegistration> registration(const std::string& clientId);
    void setChallenge(const std::string& clientId, const std::string& challenge);
    // Removes the pending registration and hands it over: each one is answered once.
    std::optional<PendingRegistration> takeRegistration(const std::string& clientId);

    void addClient(const std::string& clientId, const std::string& name, const std::string& authKey,
                   std::int64_t now);
    std::optional<std::string> authKey(const std::string& clientId);

    // A client has at most one open question; a new one replaces the old.
    void putQuestion(const std::string& clientId, const LoginQuestion& question);
    std::optional<LoginQuestion> takeQuestion(const std::string& clientId);

    // Drops registrations and questions created before the given moments.
    void purge(std::int64_t registrationsBefore, std::int64_t questionsBefore);

private:
    Database& db_;
};

} // namespace mosspost::server
