/*
 * Keeps drops and client memberships in the store through the database's read and write wrappers.
 * Ids are matched by their lower-cased form against LOWER(drop_id), so lookups ignore case while
 * rows keep the id as created. Creation and removal each run in one write and first clear the
 * messages, memberships and invites under the id. This keeps rows left from a removed drop from
 * attaching to a new drop with the same id. find and roleOf reuse prepared statements per session,
 * while search prepares one statement per call that also counts each hit's messages within its
 * ttl.
 */
#include "DropStore.h"

#include "StoreConflict.h"
#include "Utf8Text.h"
#include "rules/DomainValues.h"
#include "rules/Limits.h"

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

// Drop ids are GUIDs, whose case carries no meaning: they are looked up by their lower-case form and kept
// as first written.
std::string lookupKey(const std::string& dropId) {
    // Only ASCII A to Z are lowered; every other byte is kept as it is, so the key has the same
    // length as the id.
    std::string key = dropId;
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return key;
}

// The id as stored, or nothing when no drop has it in any case.
std::optional<std::string> storedId(soci::session& sql, const std::string& dropId) {
    // An id that cannot be stored cannot belong to any drop, so it is answered without a query.
    if (!Utf8Text::isStorable(dropId)) {
        return std::nullopt;
    }
    const std::string key = lookupKey(dropId);
    std::string id;
    // got_data tells whether the single-row query found a row; with none, nothing is returned.
    sql << "SELECT drop_id FROM drops WHERE LOWER(drop_id) = :k", use(key, "k"), into(id);
    return sql.got_data() ? std::optional<std::string>(id) : std::nullopt;
}

// Rows a removal raced with (an invite accepted while its drop went) must not carry over to a new drop.
void forgetLeftovers(soci::session& sql, const std::string& dropId) {
    sql << "DELETE FROM messages WHERE drop_id = :d", use(dropId, "d");
    sql << "DELETE FROM memberships WHERE drop_id = :d", use(dropId, "d");
    sql << "DELETE FROM invites WHERE drop_id = :d", use(dropId, "d");
}

// '!' escapes the LIKE wildcards so that '%' and '_' in a search text match themselves.
std::string containsPattern(const std::string& text) {
    // For example, a folded text a%b gives the pattern %a!%b%, which matches any alias containing
    // a%b literally.
    std::string out = "%";
    for (char c : Utf8Text::fold(text)) {
        if (c == '!' || c == '%' || c == '_') {
            out += '!';
        }
        out += c;
    }
    return out + "%";
}

// The fields are bound by reference: find sets key and runs st, and a found row lands in found.
// The object is reused for later calls on the same session.
struct DropQuery : PreparedStatement {
    std::string key;
    DropRecord found;
    soci::statement st;

    explicit DropQuery(soci::session& sql)
        : st((sql.prepare << "SELECT drop_no, drop_id, alias, type, ttl_days, max_msg FROM drops WHERE "
                             "LOWER(drop_id) = :k",
              use(key, "k"), into(found.dropNo), into(found.dropId), into(found.alias), into(found.type),
              into(found.ttlDays), into(found.maxMsg))) {}
};

struct RoleQuery : PreparedStatement {
    std::string dropId;
    std::string clientId;
    int role = 0;
    soci::statement st;

    explicit RoleQuery(soci::session& sql)
        : st((sql.prepare << "SELECT role FROM memberships WHERE drop_id = :d AND client_id = :c",
              use(dropId, "d"), use(clientId, "c"), into(role))) {}
};

} // namespace

std::string DropStore::keyOf(const std::string& dropId) {
    return Utf8Text::isStorable(dropId) ? lookupKey(dropId) : std::string();
}

bool DropStore::create(const DropRecord& drop, const std::string& creatorId, std::int64_t now) {
    // created turns true only when a run of the write reaches both inserts; an id already stored
    // leaves it false.
    bool created = false;
    const std::string folded = Utf8Text::fold(drop.alias);
    const int ownerRole = rules::number(rules::Role::Owner);
    try {
        db_.write([&](soci::session& sql) {
            created = false;
            if (storedId(sql, drop.dropId)) {
                return;
            }
            forgetLeftovers(sql, drop.dropId);
            sql << "INSERT INTO drops (drop_id, alias, alias_folded, type, ttl_days, max_msg, created_at) "
                   "VALUES (:d, :a, :f, :t, :ttl, :m, :at)",
                use(drop.dropId, "d"), use(drop.alias, "a"), use(folded, "f"), use(drop.type, "t"),
                use(drop.ttlDays, "ttl"), use(drop.maxMsg, "m"), use(now, "at");
            sql << "INSERT INTO memberships (drop_id, client_id, role) VALUES (:d, :c, :r)",
                use(drop.dropId, "d"), use(creatorId, "c"), use(ownerRole, "r");
            created = true;
        });
    } catch (const StoreConflict&) {
        // The same id, in any case, was created at the same moment by another request.
        return false;
    }
    return created;
}

std::optional<DropRecord> DropStore::find(const std::string& dropId) {
    std::optional<DropRecord> out;
    db_.read([&](soci::session& sql) { out = find(sql, dropId); });
    return out;
}

std::optional<DropRecord> DropStore::find(soci::session& sql, const std::string& dropId) {
    if (!Utf8Text::isStorable(dropId)) {
        return std::nullopt;
    }
    // runForRow reports whether a row came back; found is copied out only in that case.
    auto& query = db_.prepared<DropQuery>(sql);
    query.key = lookupKey(dropId);
    if (!PreparedStatement::runForRow(query.st)) {
        return std::nullopt;
    }
    return query.found;
}

int DropStore::roleOf(const std::string& dropId, const std::string& clientId) {
    int role = 0;
    db_.read([&](soci::session& sql) { role = roleOf(sql, dropId, clientId); });
    return role;
}

int DropStore::roleOf(soci::session& sql, const std::string& dropId, const std::string& clientId) {
    auto& query = db_.prepared<RoleQuery>(sql);
    query.dropId = dropId;
    query.clientId = clientId;
    // Without a membership row the answer is 0. drop_id is compared exactly here, so dropId must
    // be the stored spelling, not the lower-case key.
    return PreparedStatement::runForRow(query.st) ? query.role : 0;
}

void DropStore::remove(const std::string& dropId) {
    db_.write([&](soci::session& sql) {
        // The stored spelling is resolved first, so a request in another case still removes the
        // drop and its rows under the stored id. An unknown id changes nothing.
        const auto id = storedId(sql, dropId);
        if (!id) {
            return;
        }
        forgetLeftovers(sql, *id);
        sql << "DELETE FROM drops WHERE drop_id = :d", use(*id, "d");
    });
}

std::vector<SearchHit> DropStore::search(const std::string& text, bool bulletins, bool displays,
                                         const std::string& clientId, std::int64_t now) {
    std::vector<SearchHit> hits;
    // When neither kind is asked for, the result is empty and no query runs.
    if (!bulletins && !displays) {
        return hits;
    }
    // A type that is not asked for is replaced by one that is.
    using rules::DropType;
    // With only bulletins asked for, typeA and typeB are both PublicBulletin, so the OR matches
    // that one type; with both asked for, they differ.
    const int typeA = rules::number(bulletins ? DropType::PublicBulletin : DropType::PublicDisplay);
    const int typeB = rules::number(displays ? DropType::PublicDisplay : DropType::PublicBulletin);
    // Messages are counted, and their latest time taken, only if created within ttl_days before
    // now. For example, a drop with ttl 7 at time N counts messages from N − 7 × kSecondsPerDay
    // onward.
    const std::int64_t day = rules::kSecondsPerDay;
    const std::string pattern = containsPattern(text);
    const int limit = rules::kMaxSearchResults;
    db_.read([&](soci::session& sql) {
        SearchHit hit;
        // The indicators catch a client with no membership, where the left join gives a NULL role,
        // and a drop with no recent message, where MAX over no rows is NULL.
        soci::indicator roleInd = soci::i_null;
        soci::indicator latestInd = soci::i_null;
        std::int64_t latest = 0;
        soci::statement st =
            (sql.prepare
                 << "SELECT d.drop_id, d.alias, d.type, d.ttl_days, d.max_msg, m.role, "
                    "(SELECT COUNT(*) FROM messages x WHERE x.drop_id = d.drop_id "
                    "AND x.created_at >= CAST(:n1 AS BIGINT) - d.ttl_days * CAST(:day1 AS BIGINT)), "
                    "(SELECT MAX(x.created_at) FROM messages x WHERE x.drop_id = d.drop_id "
                    "AND x.created_at >= CAST(:n2 AS BIGINT) - d.ttl_days * CAST(:day2 AS BIGINT)) "
                    "FROM drops d LEFT JOIN memberships m ON m.drop_id = d.drop_id AND m.client_id = :c "
                    "WHERE (d.type = :ta OR d.type = :tb) AND d.alias_folded LIKE :p ESCAPE '!' "
                    "ORDER BY d.drop_no DESC LIMIT :lim",
             use(now, "n1"), use(day, "day1"), use(now, "n2"), use(day, "day2"), use(clientId, "c"),
             use(typeA, "ta"), use(typeB, "tb"), use(pattern, "p"), use(limit, "lim"), into(hit.drop.dropId),
             into(hit.drop.alias), into(hit.drop.type), into(hit.drop.ttlDays), into(hit.drop.maxMsg),
             into(hit.role, roleInd), into(hit.msgCount), into(latest, latestInd));
        st.execute();
        while (st.fetch()) {
            // Each fetch refills hit; the copy sets a NULL role to 0 and leaves latestAt empty for
            // a NULL latest, so no earlier row's values carry over.
            SearchHit row = hit;
            if (roleInd != soci::i_ok) {
                row.role = 0;
            }
            if (latestInd == soci::i_ok) {
                row.latestAt = latest;
            }
            hits.push_back(row);
        }
    });
    return hits;
}

} // namespace mosspost::server
