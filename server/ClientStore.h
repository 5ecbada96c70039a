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
    std::string cipher;     // the question as sent: Base64 of the cipher under the client's key
    std::int64_t createdAt = 0;
};

class ClientStore {
public:
    explicit ClientStore(Database& db) : db_(db) {}

    void addRegistration(const PendingRegistration& reg);
    std::optional<PendingRegistration> registration(const std::string& clientId);
    void setChallenge(const std::string& clientId, const std::string& challenge);
    // Removes the pending registration and hands it over: each one is answered once, also when two
    // answers arrive together.
    std::optional<PendingRegistration> takeRegistration(const std::string& clientId);

    void addClient(const std::string& clientId, const std::string& name, const std::string& authKey,
                   std::int64_t now);
    std::optional<std::string> authKey(const std::string& clientId);

    // A client has `slots` places for questions; one is open while created at or after openSince. The
    // fresh question takes a place that holds none still open; when every place does, it is dropped and
    // one of the open ones goes out again, so that asking often cannot push out another's question.
    // Returns the question to send.
    std::string openQuestion(const std::string& clientId, const LoginQuestion& fresh, int slots,
                             std::int64_t openSince);
    // Removes the open question with this answer: true once per question.
    bool takeQuestion(const std::string& clientId, const std::string& answerHash, std::int64_t openSince);
    bool hasOpenQuestion(const std::string& clientId, std::int64_t openSince);

    // Drops registrations and questions created before the given moments.
    void purge(std::int64_t registrationsBefore, std::int64_t questionsBefore);

private:
    Database& db_;
};

} // namespace mosspost::server
