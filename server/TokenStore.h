// Login tokens: 256 random bits handed out once, kept only as a SHA-256 hash with an expiry.
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

class TokenStore {
public:
    TokenStore(Database& db, std::int64_t lifetimeSeconds) : db_(db), lifetime_(lifetimeSeconds) {}

    // A fresh token for the client, valid for the configured lifetime from now.
    std::string issue(const std::string& clientId);
    // True when the token belongs to the client and has not expired.
    bool accepts(const std::string& clientId, const std::string& token);
    // What the store keeps of a token that can be valid for the client; empty for one that cannot.
    static std::string lookupHash(const std::string& clientId, const std::string& token);
    void purge(std::int64_t now);

private:
    Database& db_;
    std::int64_t lifetime_;
};

} // namespace mosspost::server
