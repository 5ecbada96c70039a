// Invites to private drops: random number, role, expiry, sealed drop key, failure count, single use.
#pragma once

#include "Database.h"
#include "InviteSeal.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

struct InviteRecord {
    std::int32_t invId = 0;
    std::string dropId;
    int role = 0;
    std::int64_t validUntil = 0;
    SealedSecret sealedKey;
    int failures = 0;
    bool used = false;
};

// A password try on an invite: counted (and the invite as it stands after counting), or why not.
struct InviteTry {
    enum class Outcome { Counted, Unknown, Used, Revoked, Expired };
    Outcome outcome = Outcome::Unknown;
    InviteRecord invite;
};

class InviteStore {
public:
    explicit InviteStore(Database& db) : db_(db) {}

    // Stores the invite under a fresh random number and returns that number.
    std::int32_t create(const InviteRecord& invite, std::int64_t now);
    // Counts a try in the same step that checks the invite is open, before its password is judged, so
    // that concurrent guesses never get more than maxTries judged.
    InviteTry countTry(std::int32_t invId, int maxTries, std::int64_t now);
    // After a counted try with the right password: uses the invite up, gives that try back, and makes the
    // client a member with its role (never lowering a role). False when used or expired in the meantime.
    bool redeem(std::int32_t invId, const std::string& clientId, std::int64_t now);
    // Forgets invites that expired before the given moment.
    void purge(std::int64_t expiredBefore);

private:
    Database& db_;
};

} // namespace mosspost::server
