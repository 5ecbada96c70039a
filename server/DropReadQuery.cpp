#include "DropReadQuery.h"

#include "Permissions.h"
#include "WallClock.h"

#include <algorithm>

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

constexpr int kTypes = DropReadQuery::kTypes;
constexpr int kRoles = DropReadQuery::kRoles;

// Permissions::canRead as a bit per (type, role), so that the statement fetches messages only for a caller
// who may read them.
int readableCells() {
    int mask = 0;
    for (int type = 0; type < kTypes; ++type) {
        for (int role = 0; role < kRoles; ++role) {
            if (Permissions::canRead(type, role)) {
                mask |= 1 << (type * kRoles + role);
            }
        }
    }
    return mask;
}

// One row for the token, the drop and the role (part 0) and one row for each message (part 1). A part fills
// only its own columns; the others carry placeholders. One statement sees one snapshot in both stores, so
// the change count read with the drop belongs to the messages read with it.
//
// No common table expressions: SQLite materializes one that is read twice into a temporary table of its
// own, and the three it made (token, drop, drop to fetch) cost a read more than all its index lookups (a
// temporary b-tree each, with its page cache allocated and freed on every read). Each part looks up what it
// needs by index instead; the uncorrelated scalar subqueries run once per statement.
struct ReadStatement : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::string key;
    std::int64_t now = 0;
    std::int64_t day = WallClock::kDay;
    std::int64_t knownNo = 0;
    std::int64_t knownChanges = -1;
    int readable = readableCells();
    int types = kTypes;
    int roles = kRoles;
    int limit = 0;

    int part = 0;
    long long tokens = 0;
    DropRecord drop;
    std::int64_t changes = 0;
    int role = 0;
    std::int64_t latest = 0;
    soci::indicator latestIndicator = soci::i_null;
    MessageRecord message;
    soci::statement st;

    // Every placeholder has a name of its own (PostgreSQL numbers them), bound to the same value where the
    // statement asks for it twice.
    explicit ReadStatement(soci::session& sql)
        : st((sql.prepare
                  << "SELECT 0, (SELECT COUNT(*) FROM tokens WHERE token_hash = :h AND client_id = :c "
                     "AND expires_at > :n), "
                     "COALESCE(d.drop_no, 0), COALESCE(d.drop_id, ''), COALESCE(d.alias, ''), "
                     "COALESCE(d.type, 0), COALESCE(d.ttl_days, 0), COALESCE(d.max_msg, 0), "
                     "COALESCE(d.changes, 0), COALESCE(mb.role, 0), "
                     // The latest message time only when no kept page still holds.
                     "CASE WHEN d.drop_no = :kno AND d.changes = :kc THEN NULL ELSE "
                     "(SELECT MAX(x.created_at) FROM messages x WHERE x.drop_id = d.drop_id "
                     "AND x.created_at >= CAST(:n2 AS BIGINT) - d.ttl_days * CAST(:day AS BIGINT)) END, "
                     "0, '', '', '', '', 0 "
                     "FROM (SELECT 1 AS one) o LEFT JOIN drops d ON LOWER(d.drop_id) = :k "
                     "LEFT JOIN memberships mb ON mb.drop_id = d.drop_id AND mb.client_id = :c2 "
                     "UNION ALL "
                     // Messages of one drop by its index, newest first: no sort, whatever the store holds.
                     // The time bound is checked on each row (the unary plus), not searched by, so that the
                     // drop and time index does not replace the walk by id with a read of all and a sort.
                     // The drop is named only to a caller who may read it, while no kept page still holds.
                     "SELECT * FROM (SELECT 1, 0, 0, '', '', 0, 0, 0, 0, 0, 0, m.msg_id, m.author, m.body, "
                     "m.blob_type, m.msg_blob, m.created_at FROM messages m "
                     "WHERE m.drop_id = (SELECT v.drop_id FROM drops v LEFT JOIN memberships vm "
                     "ON vm.drop_id = v.drop_id AND vm.client_id = :c3 "
                     "WHERE LOWER(v.drop_id) = :k2 AND NOT (v.drop_no = :kno2 AND v.changes = :kc2) "
                     "AND EXISTS (SELECT 1 FROM tokens WHERE token_hash = :h2 AND client_id = :c4 "
                     "AND expires_at > :n3) "
                     "AND v.type >= 0 AND v.type < :types "
                     "AND COALESCE(vm.role, 0) >= 0 AND COALESCE(vm.role, 0) < :roles "
                     "AND ((CAST(:readable AS INTEGER) >> "
                     "(v.type * :roles2 + COALESCE(vm.role, 0))) & 1) = 1) "
                     "AND +m.created_at >= CAST(:n4 AS BIGINT) - (SELECT w.ttl_days FROM drops w "
                     "WHERE LOWER(w.drop_id) = :k3) * CAST(:day2 AS BIGINT) "
                     "ORDER BY m.msg_id DESC LIMIT :lim) s",
              use(hash, "h"), use(clientId, "c"), use(now, "n"), use(knownNo, "kno"), use(knownChanges, "kc"),
              use(now, "n2"), use(day, "day"), use(key, "k"), use(clientId, "c2"), use(clientId, "c3"),
              use(key, "k2"), use(knownNo, "kno2"), use(knownChanges, "kc2"), use(hash, "h2"),
              use(clientId, "c4"), use(now, "n3"), use(types, "types"), use(roles, "roles"),
              use(readable, "readable"), use(roles, "roles2"), use(now, "n4"), use(key, "k3"),
              use(day, "day2"), use(limit, "lim"), into(part), into(tokens), into(drop.dropNo),
              into(drop.dropId), into(drop.alias), into(drop.type), into(drop.ttlDays), into(drop.maxMsg),
              into(changes), into(role), into(latest, latestIndicator), into(message.msgId),
              into(message.author), into(message.body), into(message.blobType), into(message.blob),
              into(message.createdAt))) {}
};

// The token, the drop, its change count and the caller's role, without its messages: all that a read whose
// page is kept asks, while the drop has not changed. Its one row, part 0 of the statement above without the
// latest message time, costs each store a fraction of the whole statement.
struct HeadStatement : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::string key;
    std::int64_t now = 0;

    long long tokens = 0;
    DropRecord drop;
    std::int64_t changes = 0;
    int role = 0;
    soci::statement st;

    explicit HeadStatement(soci::session& sql)
        : st((sql.prepare << "SELECT (SELECT COUNT(*) FROM tokens WHERE token_hash = :h AND client_id = :c "
                             "AND expires_at > :n), "
                             "COALESCE(d.drop_no, 0), COALESCE(d.drop_id, ''), COALESCE(d.alias, ''), "
                             "COALESCE(d.type, 0), COALESCE(d.ttl_days, 0), COALESCE(d.max_msg, 0), "
                             "COALESCE(d.changes, 0), COALESCE(mb.role, 0) "
                             "FROM (SELECT 1 AS one) o LEFT JOIN drops d ON LOWER(d.drop_id) = :k "
                             "LEFT JOIN memberships mb ON mb.drop_id = d.drop_id AND mb.client_id = :c2",
              use(hash, "h"), use(clientId, "c"), use(now, "n"), use(key, "k"), use(clientId, "c2"),
              into(tokens), into(drop.dropNo), into(drop.dropId), into(drop.alias), into(drop.type),
              into(drop.ttlDays), into(drop.maxMsg), into(changes), into(role))) {}
};

// Both statements ask for the same caller, drop and time.
template <class Statement> void askFor(Statement& q, const DropReadAsk& ask) {
    q.hash = ask.tokenHash;
    q.clientId = ask.clientId;
    q.key = ask.dropKey;
    q.now = ask.now;
}

} // namespace

DropReadAnswer DropReadQuery::run(const DropReadAsk& ask) {
    DropReadAnswer out;
    if (ask.knownDropNo != 0) {
        // A kept page: most reads find the drop unchanged and need nothing else. When it changed, the whole
        // statement below reads it again, in a snapshot of its own.
        db_.readStatement([&](soci::session& sql) {
            out = {};
            auto& q = db_.prepared<HeadStatement>(sql);
            askFor(q, ask);
            if (PreparedStatement::runForRow(q.st)) {
                out.tokenValid = q.tokens > 0;
                if (q.drop.dropNo != 0) {
                    out.drop = q.drop;
                    out.changes = q.changes;
                    out.role = q.role;
                }
            }
        });
        out.unchanged = out.drop && out.drop->dropNo == ask.knownDropNo && out.changes == ask.knownChanges;
        if (out.unchanged || !out.tokenValid || !out.drop) {
            return out;
        }
    }
    db_.readStatement([&](soci::session& sql) {
        out = {};
        auto& q = db_.prepared<ReadStatement>(sql);
        askFor(q, ask);
        q.knownNo = ask.knownDropNo;
        q.knownChanges = ask.knownChanges;
        q.limit = std::max(0, ask.limit);
        q.latestIndicator = soci::i_null;
        bool more = q.st.execute(true);
        for (; more; more = q.st.fetch()) {
            if (q.part == 1) {
                out.messages.push_back(std::move(q.message));
                continue;
            }
            out.tokenValid = q.tokens > 0;
            if (q.drop.dropNo != 0) {
                out.drop = q.drop;
                out.changes = q.changes;
                out.role = q.role;
            }
            if (q.latestIndicator == soci::i_ok) {
                out.latest = q.latest;
            }
        } // read to the end, so that no snapshot stays open between requests
    });
    finish(ask, out);
    return out;
}

bool DropReadQuery::mayRead(int type, int role) {
    return type >= 0 && type < kTypes && role >= 0 && role < kRoles && Permissions::canRead(type, role);
}

void DropReadQuery::finish(const DropReadAsk& ask, DropReadAnswer& out) {
    if (!out.drop) {
        out.messages.clear();
        return;
    }
    // Newest first, then the drop's bound, then oldest first as the reply lists them.
    std::sort(out.messages.begin(), out.messages.end(),
              [](const MessageRecord& a, const MessageRecord& b) { return a.msgId > b.msgId; });
    const auto shown = static_cast<std::size_t>(std::max(0, std::min(ask.limit, out.drop->maxMsg)));
    if (out.messages.size() > shown) {
        out.messages.resize(shown);
    }
    std::reverse(out.messages.begin(), out.messages.end());
    for (auto& m : out.messages) {
        m.dropId = out.drop->dropId;
    }
    out.unchanged = out.drop->dropNo == ask.knownDropNo && out.changes == ask.knownChanges;
}

} // namespace mosspost::server
