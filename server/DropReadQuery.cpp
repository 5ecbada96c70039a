#include "DropReadQuery.h"

#include "Permissions.h"
#include "WallClock.h"

#include <algorithm>

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

// The statements number their placeholders ($1, $2, ...), each value bound once in that order: libpq
// takes them so, SQLite reads "$1" as a parameter's name, and SOCI binds values by position.

// The token, the drop, its change count and the caller's role, without its messages: all that a read whose
// page is kept asks, while the drop has not changed.
struct HeadStatement : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::int64_t now = 0;
    std::string key;

    long long tokens = 0;
    DropRecord drop;
    std::int64_t changes = 0;
    int role = 0;
    std::int64_t latest = 0;
    soci::indicator latestIndicator = soci::i_null;
    soci::statement st;

    HeadStatement(soci::session& sql, bool withLatest) : st(prepare(sql, withLatest)) {}

private:
    soci::statement prepare(soci::session& sql, bool withLatest) {
        auto p = (sql.prepare << DropReadQuery::headSql(withLatest), use(hash), use(clientId), use(now),
                  use(key), into(tokens), into(drop.dropNo), into(drop.dropId), into(drop.alias),
                  into(drop.type), into(drop.ttlDays), into(drop.maxMsg), into(changes), into(role));
        if (withLatest) {
            p, into(latest, latestIndicator);
        }
        return soci::statement(p);
    }
};

struct ShortHead : HeadStatement {
    explicit ShortHead(soci::session& sql) : HeadStatement(sql, false) {}
};

struct WholeHead : HeadStatement {
    explicit WholeHead(soci::session& sql) : HeadStatement(sql, true) {}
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
bool readHead(HeadStatement& q, const DropReadAsk& ask, DropReadAnswer& out) {
    q.hash = ask.tokenHash;
    q.clientId = ask.clientId;
    q.now = ask.now;
    q.key = ask.dropKey;
    q.latestIndicator = soci::i_null;
    if (!PreparedStatement::runForRow(q.st)) {
        return false;
    }
    out.tokenValid = q.tokens > 0;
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

std::string DropReadQuery::headSql(bool withLatest) {
    return std::string("SELECT (SELECT COUNT(*) FROM tokens WHERE token_hash = $1 AND client_id = $2 "
                       "AND expires_at > $3), "
                       "COALESCE(d.drop_no, 0), COALESCE(d.drop_id, ''), COALESCE(d.alias, ''), "
                       "COALESCE(d.type, 0), COALESCE(d.ttl_days, 0), COALESCE(d.max_msg, 0), "
                       "COALESCE(d.changes, 0), COALESCE(mb.role, 0)") +
           (withLatest ? ", (SELECT MAX(x.created_at) FROM messages x WHERE x.drop_id = d.drop_id "
                         "AND x.created_at >= $3 - d.ttl_days * CAST(" +
                             std::to_string(WallClock::kDay) + " AS BIGINT))"
                       : std::string()) +
           " FROM (SELECT 1 AS one) o LEFT JOIN drops d ON LOWER(d.drop_id) = $4 "
           "LEFT JOIN memberships mb ON mb.drop_id = d.drop_id AND mb.client_id = $2";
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
    if (ask.knownDropNo != 0) {
        // A kept page: most reads find the drop unchanged and need nothing else. A single statement needs
        // no transaction around it.
        db_.readStatement([&](soci::session& sql) {
            out = {};
            readHead(db_.prepared<ShortHead>(sql), ask, out);
        });
        out.unchanged = out.drop && out.drop->dropNo == ask.knownDropNo && out.changes == ask.knownChanges;
        if (out.unchanged || !out.tokenValid || !out.drop) {
            return out;
        }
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
