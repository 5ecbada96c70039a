// Messages of the drops, capped by each drop's maxMsg and aged out by its ttl.
#pragma once

#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosspost::server {

struct MessageRecord {
    std::int64_t msgId = 0;
    std::string dropId;
    std::string author;
    std::string body;
    std::string blobType;
    std::string blob;
    std::int64_t createdAt = 0;
};

class MessageStore {
public:
    explicit MessageStore(Database& db) : db_(db) {}

    // Stores the message, then keeps only the drop's newest maxMsg messages younger than ttlDays.
    std::int64_t add(const MessageRecord& msg, int maxMsg, int ttlDays);
    // The newest `limit` messages written at or after `since`, oldest first.
    std::vector<MessageRecord> newest(const std::string& dropId, int limit, std::int64_t since);
    std::optional<std::int64_t> latest(const std::string& dropId, std::int64_t since);
    // As newest and latest, inside the caller's store transaction.
    std::vector<MessageRecord> newest(soci::session& sql, const std::string& dropId, int limit,
                                      std::int64_t since);
    std::optional<std::int64_t> latest(soci::session& sql, const std::string& dropId, std::int64_t since);
    // The id of the drop's newest message, aged or not; 0 when it has none. Ids grow and are never reused.
    std::int64_t newestId(soci::session& sql, const std::string& dropId);
    // Removes every message older than its drop's ttl.
    void purgeExpired(std::int64_t now);

private:
    Database& db_;
};

} // namespace mosspost::server
