// Invites to private drops: random number, role, expiry, sealed drop key, failure count, single use.
#pragma once

#include "Database.h"
#include "InviteSeal.h"

#include <cstdint>
#include <optional>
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

class InviteStore {
public:
    explicit InviteStore(Database& db) : db_(db) {}

    // Stores the invite under a fresh random number and returns that number.
    std::int32_t create(const InviteRecord& invite, std::int64_t now);
    std::optional<InviteRecord> find(std::int32_t invId);
    // Counts a wrong password and returns the count so far.
    int recordFailure(std::int32_t invId);
    // Uses the invite up and makes the client a member with its role (never lowering a role).
    // False when the invite was used, revoked or expired in the meantime.
    bool redeem(std::int32_t invId, const std::string& clientId, int maxFailures, std::int64_t now);
    // Forgets invites that expired before the given moment.
    void purge(std::int64_t expiredBefore);

private:
    Database& db_;
};

} // namespace mosspost::server
