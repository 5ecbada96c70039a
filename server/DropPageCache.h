// The message part of recent drop reads. A drop is read far more often than it is written to (every
// refresh of every member), so a read whose messages cannot have changed since the last one is answered
// with the text written then, without fetching and writing its messages again.
//
// A page still holds while the drop's newest message id is the one it was made at, none of its messages
// has aged out and the clock has not gone back. That is sound only where message ids grow in the order
// their writes commit, as with SQLite's single writer; a PostgreSQL store may commit a lower id after a
// higher one, and does not use this cache.
#pragma once

#include "MessageStore.h"
#include "WallClock.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace mosspost::server {

class DropPageCache {
public:
    static constexpr std::size_t kDefaultBudget = 32 * 1024 * 1024;

    struct Key {
        std::int64_t dropNo = 0; // the drop's row, never reused: a drop made again under its id is new
        int limit = 0;           // how many messages the page shows at most
        int ttlDays = 0;
        bool operator==(const Key&) const = default;
    };

    struct Page {
        std::int64_t newestId = 0; // the drop's newest message id when the page was made, 0 for none
        std::int64_t madeAt = 0;
        std::int64_t validUntil = 0; // the last second at which all it shows is young enough
        std::string messages;        // a JSON array
        WallClock::Stamp latest;     // the newest message time as the reply writes it, "NULL" for none
    };

    // A page of the messages that a read found (newest message id, time of the read), which holds
    // until the first of them, or the latest time, ages out.
    static std::shared_ptr<const Page> make(std::string messagesJson, const std::vector<MessageRecord>& shown,
                                            std::optional<std::int64_t> latest, std::int64_t newestId,
                                            std::int64_t now, int ttlDays);

    explicit DropPageCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}

    // The page for key if it still holds for a drop whose newest message id is now newestId.
    std::shared_ptr<const Page> find(const Key& key, std::int64_t newestId, std::int64_t now) const;
    // Keeps page for key, in place of any older one; pages beyond the byte budget make room or are not kept.
    void keep(const Key& key, std::shared_ptr<const Page> page);

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };

    void forget(std::unordered_map<Key, std::shared_ptr<const Page>, KeyHash>::iterator at);

    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, std::shared_ptr<const Page>, KeyHash> pages_;
    std::size_t bytes_ = 0;
};

} // namespace mosspost::server
