#include "DropReadQuery.h"

#include "Permissions.h"
#include "WallClock.h"

#include <algorithm>

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

// The statements number their placeholders ($1, $2, ...), each value bound once in that order: libpq
// takes them so, and SOCI binds values by position. SQLite reads "$1" as a parameter's name and numbers
// names as they first appear, so a statement names $1 first, then $2, and so on.

// The token's expiry, the drop, its change count, the caller's role and the latest message time: the head
// of a whole read.
struct WholeHead : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::int64_t now = 0;
    std::string key;

    std::int64_t tokenExpires = 0;
    DropRecord drop;
    std::int64_t changes = 0;
    int role = 0;
    std::int64_t latest = 0;
    soci::indicator latestIndicator = soci::i_null;
    soci::statement st;

    explicit WholeHead(soci::session& sql)
        : st((sql.prepare << DropReadQuery::headSql(), use(hash), use(clientId), use(now), use(key),
              into(tokenExpires), into(drop.dropNo), into(drop.dropId), into(drop.alias), into(drop.type),
              into(drop.ttlDays), into(drop.maxMsg), into(changes), into(role),
              into(latest, latestIndicator))) {}
};

// All that a read whose page is kept asks while the drop has not changed.
struct KeptHeadStatement : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::int64_t now = 0;
    std::int64_t dropNo = 0;

    DropReadQuery::KeptHead head;
    soci::statement st;

    explicit KeptHeadStatement(soci::session& sql)
        : st((sql.prepare << DropReadQuery::keptHeadSql(), use(hash), use(clientId), use(now), use(dropNo),
              into(head.tokenExpires), into(head.changes), into(head.role))) {}
};

// The same for a caller already known: the drop's change count alone.
struct ChangesStatement : PreparedStatement {
    std::int64_t dropNo = 0;
    std::int64_t changes = 0;
    soci::statement st;

    explicit ChangesStatement(soci::session& sql)
        : st((sql.prepare << DropReadQuery::changesSql(), use(dropNo), into(changes))) {}
};

// The drop's newest messages within its ttl.
struct PageStatement : PreparedStatement {
    std::string key;
    std::int64_t now = 0;
    int limit = 0;

    MessageRecord message;
    soci::statement st;

    explicit PageStatement(soci::session& sql)
        : st((sql.prepare << DropReadQuery::pageSql(), use(key), use(now), use(limit), into(message.msgId),
              into(message.author), into(message.body), into(message.blobType), into(message.blob),
              into(message.createdAt))) {}
};

// Runs the head for ask into out: false when it gave no row.
bool readHead(WholeHead& q, const DropReadAsk& ask, DropReadAnswer& out) {
    q.hash = ask.tokenHash;
    q.clientId = ask.clientId;
    q.now = ask.now;
    q.key = ask.dropKey;
    q.latestIndicator = soci::i_null;
    if (!PreparedStatement::runForRow(q.st)) {
        return false;
    }
    out.tokenExpires = q.tokenExpires;
    out.tokenValid = q.tokenExpires > 0;
    if (q.drop.dropNo != 0) {
        out.drop = q.drop;
        out.changes = q.changes;
        out.role = q.role;
        if (q.latestIndicator == soci::i_ok) {
            out.latest = q.latest;
        }
    }
    return true;
}

} // namespace

// One row whether or not the token and the drop exist.
std::string DropReadQuery::headSql() {
    return "SELECT (SELECT COALESCE(MAX(t.expires_at), 0) FROM tokens t WHERE t.token_hash = $1 "
           "AND t.client_id = $2 AND t.expires_at > $3), "
           "COALESCE(d.drop_no, 0), COALESCE(d.drop_id, ''), COALESCE(d.alias, ''), COALESCE(d.type, 0), "
           "COALESCE(d.ttl_days, 0), COALESCE(d.max_msg, 0), COALESCE(d.changes, 0), COALESCE(mb.role, 0), "
           "(SELECT MAX(x.created_at) FROM messages x WHERE x.drop_id = d.drop_id "
           "AND x.created_at >= $3 - d.ttl_days * CAST(" +
           std::to_string(WallClock::kDay) +
           " AS BIGINT)) "
           "FROM (SELECT 1 AS one) o LEFT JOIN drops d ON LOWER(d.drop_id) = $4 "
           "LEFT JOIN memberships mb ON mb.drop_id = d.drop_id AND mb.client_id = $2";
}

// The drop's change count by its row number, with the token and the membership joined to it: the rest of
// the row is the kept page's. No row at all when the drop is gone (the whole read then says what is
// missing); row numbers are never reused.
std::string DropReadQuery::keptHeadSql() {
    return "SELECT COALESCE(t.expires_at, 0), d.changes, COALESCE(mb.role, 0) FROM drops d "
           "LEFT JOIN tokens t ON t.token_hash = $1 AND t.client_id = $2 AND t.expires_at > $3 "
           "LEFT JOIN memberships mb ON mb.drop_id = d.drop_id AND mb.client_id = $2 "
           "WHERE d.drop_no = $4";
}

std::string DropReadQuery::changesSql() {
    return "SELECT d.changes FROM drops d WHERE d.drop_no = $1";
}

// Walked newest first by the drop's index of ids, the time checked on each row (the unary plus) rather
// than searched by, so that the walk stops at the page's size instead of reading the whole drop and
// sorting it. Whoever asks: the caller's right to see the messages is judged from the head.
std::string DropReadQuery::pageSql() {
    return "SELECT m.msg_id, m.author, m.body, m.blob_type, m.msg_blob, m.created_at FROM messages m "
           "WHERE m.drop_id = (SELECT v.drop_id FROM drops v WHERE LOWER(v.drop_id) = $1) "
           "AND +m.created_at >= CAST($2 AS BIGINT) - (SELECT w.ttl_days FROM drops w "
           "WHERE LOWER(w.drop_id) = $1) * CAST(" +
           std::to_string(WallClock::kDay) + " AS BIGINT) ORDER BY m.msg_id DESC LIMIT $3";
}

DropReadAnswer DropReadQuery::run(const DropReadAsk& ask) {
    DropReadAnswer out;
    // A kept page: most reads find the drop unchanged and need nothing else.
    if (ask.keptDrop && readKept(ask, out)) {
        return out;
    }
    // Head and page in one snapshot, so that the change count belongs to the messages read with it.
    db_.read([&](soci::session& sql) {
        out = {};
        if (db_.backend() == Database::Backend::Postgresql) {
            sql << "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ";
        }
        if (!readHead(db_.prepared<WholeHead>(sql), ask, out) || !out.tokenValid || !out.drop ||
            !mayRead(out.drop->type, out.role)) {
            return;
        }
        auto& page = db_.prepared<PageStatement>(sql);
        page.key = ask.dropKey;
        page.now = ask.now;
        page.limit = std::max(0, ask.limit);
        for (bool more = page.st.execute(true); more; more = page.st.fetch()) {
            out.messages.push_back(std::move(page.message));
        }
    });
    finish(ask, out);
    return out;
}

// A single statement needs no transaction around it.
bool DropReadQuery::readKept(const DropReadAsk& ask, DropReadAnswer& out) {
    KeptHead head;
    db_.readStatement([&](soci::session& sql) {
        if (ask.knownRole) {
            auto& q = db_.prepared<ChangesStatement>(sql);
            q.dropNo = ask.keptDrop->dropNo;
            head = {};
            head.found = PreparedStatement::runForRow(q.st);
            head.changes = q.changes;
            return;
        }
        auto& q = db_.prepared<KeptHeadStatement>(sql);
        q.hash = ask.tokenHash;
        q.clientId = ask.clientId;
        q.now = ask.now;
        q.dropNo = ask.keptDrop->dropNo;
        q.head = {};
        q.head.found = PreparedStatement::runForRow(q.st);
        head = q.head;
    });
    return settleKept(ask, head, out);
}

bool DropReadQuery::settleKept(const DropReadAsk& ask, const KeptHead& head, DropReadAnswer& out) {
    out = {};
    if (!head.found) {
        return false;
    }
    if (ask.knownRole) {
        out.tokenValid = true;
        out.role = *ask.knownRole;
    } else {
        out.tokenExpires = head.tokenExpires;
        out.tokenValid = head.tokenExpires > 0;
        out.role = head.role;
    }
    if (!out.tokenValid) {
        return true;
    }
    if (head.changes != ask.knownChanges) {
        return false;
    }
    out.drop = ask.keptDrop;
    out.changes = head.changes;
    out.unchanged = true;
    return true;
}

bool DropReadQuery::mayRead(int type, int role) {
    return type >= 0 && type < kTypes && role >= 0 && role < kRoles && Permissions::canRead(type, role);
}

void DropReadQuery::finish(const DropReadAsk& ask, DropReadAnswer& out) {
    if (!out.drop) {
        out.messages.clear();
        return;
    }
    // Newest first (as both stores give them: sorted only when not), then the drop's bound, then oldest
    // first as the reply lists them.
    const auto newerFirst = [](const MessageRecord& a, const MessageRecord& b) { return a.msgId > b.msgId; };
    if (!std::is_sorted(out.messages.begin(), out.messages.end(), newerFirst)) {
        std::sort(out.messages.begin(), out.messages.end(), newerFirst);
    }
    const auto shown = static_cast<std::size_t>(std::max(0, std::min(ask.limit, out.drop->maxMsg)));
    if (out.messages.size() > shown) {
        out.messages.resize(shown);
    }
    std::reverse(out.messages.begin(), out.messages.end());
    for (auto& m : out.messages) {
        m.dropId = out.drop->dropId;
    }
    out.unchanged =
        ask.keptDrop && out.drop->dropNo == ask.keptDrop->dropNo && out.changes == ask.knownChanges;
}

} // namespace mosspost::server
