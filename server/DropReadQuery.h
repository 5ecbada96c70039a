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
    // A kept page of the drop's messages: while the drop is this row at this change count, the messages
    // are not fetched again.
    std::int64_t knownDropNo = 0;
    std::int64_t knownChanges = -1;
};

struct DropReadAnswer {
    bool tokenValid = false;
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

    // The statements, for this class and for the pipelined reads on PostgreSQL. Heads: $1 token hash,
    // $2 client, $3 now, $4 folded drop id; the whole one with the latest message time, the kept page's
    // one without. Page: $1 folded drop id, $2 now, $3 how many.
    static std::string headSql();
    static std::string keptHeadSql();
    static std::string pageSql();

    // Drop types and roles as stored: a drop's type is checked on creation, a role is one of the members'.
    static constexpr int kTypes = 5;
    static constexpr int kRoles = 4;
    // Whether a caller of this role may read a drop of this type's messages, for any stored value.
    static bool mayRead(int type, int role);
    // Sorts, bounds and labels the messages read for ask, or drops them with the drop.
    static void finish(const DropReadAsk& ask, DropReadAnswer& out);

private:
    Database& db_;
};

} // namespace mosspost::server
