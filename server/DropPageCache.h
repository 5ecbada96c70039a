// The message part of recent drop reads. A drop is read far more often than it is written to (every
// refresh of every member), so a read whose messages cannot have changed since the last one is answered
// with the text written then, without fetching and writing its messages again.
//
// A page holds while the drop is the same row at the same change count (the store counts every insert,
// delete and expiry of its messages in the transaction that makes it, so instances sharing a store can
// all trust it), none of the messages it shows has aged out and the clock has not gone back. The store
// says whether the drop is unchanged, in the statement that reads it; this cache only keeps the pages.
#pragma once

#include "DropStore.h"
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
        std::string dropKey; // the drop id in lower case
        int limit = 0;       // how many messages the page shows at most
        bool operator==(const Key&) const = default;
    };

    struct Page {
        // The drop's row: fixed once made but for its change count, and its number never reused (a drop
        // made again under its id is new).
        DropRecord drop;
        std::int64_t changes = 0; // the drop's change count the page was read at
        std::int64_t madeAt = 0;
        std::int64_t validUntil = 0; // the last second at which all it shows is young enough
        std::string messages;        // a JSON array
        WallClock::Stamp latest;     // the newest message time as the reply writes it, "NULL" for none
    };

    // A page of the messages that a read found, which holds until the first of them, or the latest time,
    // ages out.
    static std::shared_ptr<const Page> make(std::string messagesJson, const std::vector<MessageRecord>& shown,
                                            std::optional<std::int64_t> latest, DropRecord drop,
                                            std::int64_t changes, std::int64_t now);

    explicit DropPageCache(std::size_t budget = kDefaultBudget) : budget_(budget) {}

    // The page kept for key if nothing it shows has aged out by now; whether the drop changed is for the
    // store to say.
    std::shared_ptr<const Page> find(const Key& key, std::int64_t now) const;
    // Keeps page for key, in place of any older one; pages beyond the byte budget make room or are not kept.
    void keep(const Key& key, std::shared_ptr<const Page> page);

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };
    using Pages = std::unordered_map<Key, std::shared_ptr<const Page>, KeyHash>;

    static std::size_t bytesOf(const Key& key, const Page& page);
    void forget(Pages::iterator at);

    const std::size_t budget_;
    mutable std::mutex mutex_;
    Pages pages_;
    std::size_t bytes_ = 0;
};

} // namespace mosspost::server
