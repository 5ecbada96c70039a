// Messages of the drops, capped by each drop's maxMsg and aged out by its ttl.
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>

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

    // Every change to a drop's messages counts up the drop's change count in the same transaction, so
    // a reader that finds the count unchanged knows the messages are too.

    // Stores the message, then keeps only the drop's newest maxMsg messages younger than ttlDays.
    std::int64_t add(const MessageRecord& msg, int maxMsg, int ttlDays);
    // Removes every message older than its drop's ttl.
    void purgeExpired(std::int64_t now);

private:
    Database& db_;
};

} // namespace mosspost::server
