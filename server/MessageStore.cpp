#include "MessageStore.h"

#include <algorithm>

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

constexpr std::int64_t kDay = 86400;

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
    if (limit <= 0) {
        return out;
    }
    db_.read([&](soci::session& sql) {
        MessageRecord m;
        soci::statement st =
            (sql.prepare
                 << "SELECT msg_id, drop_id, author, body, blob_type, msg_blob, created_at FROM messages "
                    "WHERE drop_id = :d AND created_at >= :s ORDER BY msg_id DESC LIMIT :n",
             use(dropId, "d"), use(since, "s"), use(limit, "n"), into(m.msgId), into(m.dropId),
             into(m.author), into(m.body), into(m.blobType), into(m.blob), into(m.createdAt));
        st.execute();
        while (st.fetch()) {
            out.push_back(m);
        }
    });
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::int64_t> MessageStore::latest(const std::string& dropId, std::int64_t since) {
    std::optional<std::int64_t> out;
    db_.read([&](soci::session& sql) {
        std::int64_t at = 0;
        soci::indicator ind = soci::i_null;
        sql << "SELECT MAX(created_at) FROM messages WHERE drop_id = :d AND created_at >= :s",
            use(dropId, "d"), use(since, "s"), into(at, ind);
        if (ind == soci::i_ok) {
            out = at;
        }
    });
    return out;
}

void MessageStore::purgeExpired(std::int64_t now) {
    db_.write([&](soci::session& sql) {
        sql << "DELETE FROM messages WHERE created_at < CAST(:n AS BIGINT) - "
               "(SELECT d.ttl_days FROM drops d WHERE d.drop_id = messages.drop_id) * 86400",
            use(now, "n");
    });
}

} // namespace mosspost::server
