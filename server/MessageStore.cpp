#include "MessageStore.h"

#include "rules/Limits.h"

#include <algorithm>

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

constexpr std::int64_t kDay = rules::kSecondsPerDay;

struct NewestQuery : PreparedStatement {
    std::string dropId;
    std::int64_t since = 0;
    int limit = 0;
    MessageRecord row;
    soci::statement st;

    explicit NewestQuery(soci::session& sql)
        : st((sql.prepare
                  << "SELECT msg_id, drop_id, author, body, blob_type, msg_blob, created_at FROM messages "
                     "WHERE drop_id = :d AND created_at >= :s ORDER BY msg_id DESC LIMIT :n",
              use(dropId, "d"), use(since, "s"), use(limit, "n"), into(row.msgId), into(row.dropId),
              into(row.author), into(row.body), into(row.blobType), into(row.blob), into(row.createdAt))) {}
};

struct LatestQuery : PreparedStatement {
    std::string dropId;
    std::int64_t since = 0;
    std::int64_t at = 0;
    soci::indicator atIndicator = soci::i_null;
    soci::statement st;

    explicit LatestQuery(soci::session& sql)
        : st((sql.prepare << "SELECT MAX(created_at) FROM messages WHERE drop_id = :d AND created_at >= :s",
              use(dropId, "d"), use(since, "s"), into(at, atIndicator))) {}
};

struct NewestIdQuery : PreparedStatement {
    std::string dropId;
    std::int64_t id = 0;
    soci::indicator idIndicator = soci::i_null;
    soci::statement st;

    explicit NewestIdQuery(soci::session& sql)
        : st((sql.prepare << "SELECT MAX(msg_id) FROM messages WHERE drop_id = :d", use(dropId, "d"),
              into(id, idIndicator))) {}
};

} // namespace

std::int64_t MessageStore::add(const MessageRecord& msg, int maxMsg, int ttlDays) {
    std::int64_t id = 0;
    const std::int64_t cutoff = msg.createdAt - ttlDays * kDay;
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO messages (drop_id, author, body, blob_type, msg_blob, created_at) "
               "VALUES (:d, :a, :b, :bt, :bl, :at) RETURNING msg_id",
            use(msg.dropId, "d"), use(msg.author, "a"), use(msg.body, "b"), use(msg.blobType, "bt"),
            use(msg.blob, "bl"), use(msg.createdAt, "at"), into(id);
        sql << "DELETE FROM messages WHERE drop_id = :d AND msg_id <= "
               "(SELECT msg_id FROM messages WHERE drop_id = :d2 ORDER BY msg_id DESC LIMIT 1 OFFSET :n)",
            use(msg.dropId, "d"), use(msg.dropId, "d2"), use(maxMsg, "n");
        sql << "DELETE FROM messages WHERE drop_id = :d AND created_at < :cut", use(msg.dropId, "d"),
            use(cutoff, "cut");
    });
    return id;
}

std::vector<MessageRecord> MessageStore::newest(const std::string& dropId, int limit, std::int64_t since) {
    std::vector<MessageRecord> out;
    db_.read([&](soci::session& sql) { out = newest(sql, dropId, limit, since); });
    return out;
}

std::vector<MessageRecord> MessageStore::newest(soci::session& sql, const std::string& dropId, int limit,
                                                std::int64_t since) {
    std::vector<MessageRecord> out;
    if (limit <= 0) {
        return out;
    }
    auto& query = db_.prepared<NewestQuery>(sql);
    query.dropId = dropId;
    query.since = since;
    query.limit = limit;
    out.reserve(static_cast<std::size_t>(std::min(limit, 1000)));
    if (query.st.execute(true)) {
        do {
            out.push_back(std::move(query.row));
        } while (query.st.fetch());
    }
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::int64_t> MessageStore::latest(const std::string& dropId, std::int64_t since) {
    std::optional<std::int64_t> out;
    db_.read([&](soci::session& sql) { out = latest(sql, dropId, since); });
    return out;
}

std::optional<std::int64_t> MessageStore::latest(soci::session& sql, const std::string& dropId,
                                                 std::int64_t since) {
    auto& query = db_.prepared<LatestQuery>(sql);
    query.dropId = dropId;
    query.since = since;
    query.atIndicator = soci::i_null;
    if (!PreparedStatement::runForRow(query.st) || query.atIndicator != soci::i_ok) {
        return std::nullopt;
    }
    return query.at;
}

std::int64_t MessageStore::newestId(soci::session& sql, const std::string& dropId) {
    auto& query = db_.prepared<NewestIdQuery>(sql);
    query.dropId = dropId;
    query.idIndicator = soci::i_null;
    if (!PreparedStatement::runForRow(query.st) || query.idIndicator != soci::i_ok) {
        return 0;
    }
    return query.id;
}

void MessageStore::purgeExpired(std::int64_t now) {
    db_.write([&](soci::session& sql) {
        const std::int64_t day = kDay;
        sql << "DELETE FROM messages WHERE created_at < CAST(:n AS BIGINT) - "
               "(SELECT d.ttl_days FROM drops d WHERE d.drop_id = messages.drop_id) * CAST(:day AS BIGINT)",
            use(now, "n"), use(day, "day");
    });
}

} // namespace mosspost::server
