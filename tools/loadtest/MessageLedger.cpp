/*
 * Records each message the server acknowledged, per drop, under one mutex, keeping only a bounded
 * tail of IDs for each drop. At the end, missing() counts the recorded IDs that the database no
 * longer holds.
 */
#include "MessageLedger.h"

#include <set>

namespace mosspost::loadtest {

void MessageLedger::acknowledged(const std::string& dropId, long long msgId) {
    std::lock_guard lock(mutex_);
    ++total_;
    auto& ids = newest_[dropId];
    ids.push_back(msgId);
    // Dropping the oldest ID keeps each drop at its newest maxMsg_ IDs, so missing() never expects
    // messages the server may have trimmed. total_ still counts every acknowledgement.
    if (ids.size() > maxMsg_) {
        ids.pop_front();
    }
}

std::size_t MessageLedger::total() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t MessageLedger::missing(server::Database& db) const {
    std::lock_guard lock(mutex_);
    std::size_t missing = 0;
    for (const auto& [dropId, ids] : newest_) {
        std::set<long long> stored;
        // Reads each drop's stored IDs in one query, then counts the ledger's IDs that are absent
        // from that set.
        db.read([&, id = dropId](soci::session& sql) {
            const soci::rowset<long long> rows =
                (sql.prepare << "SELECT msg_id FROM messages WHERE drop_id = :d", soci::use(id, "d"));
            stored.insert(rows.begin(), rows.end());
        });
        for (const long long msgId : ids) {
            missing += stored.count(msgId) == 0 ? 1 : 0;
        }
    }
    return missing;
}

} // namespace mosspost::loadtest
