// Drops and the roles that clients hold in them; the public search.
#pragma once

#include "Database.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mosspost::server {

struct DropRecord {
    std::int64_t dropNo = 0; // the row, numbered once: a drop made again under its id gets a new one
    std::string dropId;
    std::string alias;
    int type = 0;
    int ttlDays = 0;
    int maxMsg = 0;
};

struct SearchHit {
    DropRecord drop;
    int role = 0;
    int msgCount = 0;
    std::optional<std::int64_t> latestAt;
};

class DropStore {
public:
    explicit DropStore(Database& db) : db_(db) {}

    // Drop ids match without regard to case; a found record carries the id as it was created.

    // The form drops are looked up by (lower case); empty for an id no drop can have.
    static std::string keyOf(const std::string& dropId);

    // Stores the drop with its creator as owner; false when the id is taken in any case.
    bool create(const DropRecord& drop, const std::string& creatorId, std::int64_t now);
    std::optional<DropRecord> find(const std::string& dropId);
    std::optional<DropRecord> find(soci::session& sql, const std::string& dropId);
    // The client's role in the drop (by its stored id), 0 without membership.
    int roleOf(const std::string& dropId, const std::string& clientId);
    int roleOf(soci::session& sql, const std::string& dropId, const std::string& clientId);
    // Removes the drop with its messages, memberships and invites.
    void remove(const std::string& dropId);
    // Case-insensitive substring search over the aliases of public bulletins and/or public displays,
    // newest first.
    std::vector<SearchHit> search(const std::string& text, bool bulletins, bool displays,
                                  const std::string& clientId, std::int64_t now);

private:
    Database& db_;
};

} // namespace mosspost::server
