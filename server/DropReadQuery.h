// GET Drop's store side: the token, the drop, its change count and the caller's role (the head), and with
// the latest message time and the newest messages when no kept page of them still holds. Two short
// statements in one snapshot; each store answers them in a fraction of the time one statement holding
// both took.
#pragma once

#include "Database.h"
#include "DropStore.h"
#include "MessageStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosspost::server {

struct DropReadAsk {
    std::string tokenHash;
    std::string clientId;
    std::string dropKey; // the drop id in lower case
    int limit = 0;       // at most this many messages, never more than the drop's maxMsg
    std::int64_t now = 0;
    // A kept page of the drop's messages, with the drop's row as read with it (fixed once made, but for
    // its change count): while the drop is this row at this change count, the messages are not fetched
    // again.
    std::optional<DropRecord> keptDrop;
    std::int64_t knownChanges = -1;
    // The caller's role at knownChanges, when an earlier read found it with a token still valid now: the
    // store is then asked for the drop's change count alone.
    std::optional<int> knownRole;
};

struct DropReadAnswer {
    bool tokenValid = false;
    std::int64_t tokenExpires = 0; // until when the token is valid, when the store was asked
    std::optional<DropRecord> drop;
    std::int64_t changes = 0;
    int role = 0;
    std::optional<std::int64_t> latest;  // the newest message time within the drop's ttl
    bool unchanged = false;              // the kept page still holds; messages is then empty
    std::vector<MessageRecord> messages; // oldest first; empty unless the caller may read them
};

class DropReadQuery {
public:
    explicit DropReadQuery(Database& db) : db_(db) {}

    DropReadAnswer run(const DropReadAsk& ask);

    // The statements, for this class and for the pipelined reads on PostgreSQL. Head: $1 token hash,
    // $2 client, $3 now, $4 folded drop id. Kept page's head: the same but $4 the drop's row number.
    // Change count: $1 the drop's row number. Page: $1 folded drop id, $2 now, $3 how many.
    static std::string headSql();
    static std::string keptHeadSql();
    static std::string changesSql();
    static std::string pageSql();

    // What a kept page's head found: the drop's row (none when gone), the token's expiry (0: not valid)
    // and the caller's role.
    struct KeptHead {
        bool found = false;
        std::int64_t tokenExpires = 0;
        std::int64_t changes = 0;
        int role = 0;
    };
    // The answer into out when the kept page's head settles the read (the page holds, or the token is
    // refused); false when the read must be done whole.
    static bool settleKept(const DropReadAsk& ask, const KeptHead& head, DropReadAnswer& out);

    // Drop types and roles as stored: a drop's type is checked on creation, a role is one of the members'.
    static constexpr int kTypes = 5;
    static constexpr int kRoles = 4;
    // Whether a caller of this role may read a drop of this type's messages, for any stored value.
    static bool mayRead(int type, int role);
    // Sorts, bounds and labels the messages read for ask, or drops them with the drop.
    static void finish(const DropReadAsk& ask, DropReadAnswer& out);

private:
    bool readKept(const DropReadAsk& ask, DropReadAnswer& out);

    Database& db_;
};

} // namespace mosspost::server
