/*
 * Writes and trims messages. Each change runs in one write together with a count-up of the
 * affected drops' change counts.
 */
#include "MessageStore.h"

#include "WallClock.h"

namespace mosspost::server {

using soci::into;
using soci::use;

std::int64_t MessageStore::add(const MessageRecord& msg, int maxMsg, int ttlDays) {
    std::int64_t id = 0;
    // The moment ttlDays days before the message's own time; messages of the drop created before
    // it are removed below.
    const std::int64_t cutoff = msg.createdAt - ttlDays * WallClock::kDay;
    db_.write([&](soci::session& sql) {
        // The drop's row first: writers of one drop queue here, in the order the sweep takes it too.
        sql << "UPDATE drops SET changes = changes + 1 WHERE drop_id = :d", use(msg.dropId, "d");
        sql << "INSERT INTO messages (drop_id, author, body, blob_type, msg_blob, created_at) "
               "VALUES (:d, :a, :b, :bt, :bl, :at) RETURNING msg_id",
            use(msg.dropId, "d"), use(msg.author, "a"), use(msg.body, "b"), use(msg.blobType, "bt"),
            use(msg.blob, "bl"), use(msg.createdAt, "at"), into(id);
        // OFFSET maxMsg picks the (maxMsg+1)th newest message, and everything up to it goes. For
        // example, with maxMsg 3 and ids 1 to 5 it picks 2, deleting 1 and 2 and keeping 3, 4 and
        // 5. With maxMsg or fewer messages the subquery finds nothing and nothing is deleted.
        sql << "DELETE FROM messages WHERE drop_id = :d AND msg_id <= "
               "(SELECT msg_id FROM messages WHERE drop_id = :d2 ORDER BY msg_id DESC LIMIT 1 OFFSET :n)",
            use(msg.dropId, "d"), use(msg.dropId, "d2"), use(maxMsg, "n");
        sql << "DELETE FROM messages WHERE drop_id = :d AND created_at < :cut", use(msg.dropId, "d"),
            use(cutoff, "cut");
    });
    return id;
}

void MessageStore::purgeExpired(std::int64_t now) {
    const std::int64_t day = WallClock::kDay;
    db_.write([&](soci::session& sql) {
        // Counts up only the drops that have a message past their ttl, using the same condition as
        // the delete below. The drop rows are touched before the messages, in the same order add
        // uses.
        sql << "UPDATE drops SET changes = changes + 1 WHERE EXISTS (SELECT 1 FROM messages m WHERE "
               "m.drop_id = drops.drop_id AND m.created_at < CAST(:n AS BIGINT) - drops.ttl_days * "
               "CAST(:day AS BIGINT))",
            use(now, "n"), use(day, "day");
        // Each message is measured against its own drop's ttl_days.
        sql << "DELETE FROM messages WHERE created_at < CAST(:n AS BIGINT) - "
               "(SELECT d.ttl_days FROM drops d WHERE d.drop_id = messages.drop_id) * CAST(:day AS BIGINT)",
            use(now, "n"), use(day, "day");
    });
}

} // namespace mosspost::server
