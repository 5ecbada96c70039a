// Who was seen reading a drop lately: their token's expiry and their role in the drop at its change count
// then. A read by a caller known here, of a drop whose page is kept, needs only the drop's change count
// from the store, not the token and membership lookups beside it.
//
// Sound because a token's row never changes (tokens are only added, and removed once expired), and the
// store counts every change of a drop's memberships in its change count as it does for its messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace mosspost::server {

class ReaderCache {
public:
    // Some thousands of callers each reading a handful of drops: a few MiB at most.
    static constexpr std::size_t kDefaultCapacity = 16384;

    struct Key {
        std::string tokenHash;
        std::string clientId;
        std::int64_t dropNo = 0;
        bool operator==(const Key&) const = default;
    };

    struct Reader {
        std::int64_t tokenExpires = 0; // the token is valid while now < this
        std::int64_t changes = 0;      // the drop's change count the role was read at
        int role = 0;
    };

    explicit ReaderCache(std::size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

    // The caller's role if their token is still valid at now and the role was read at this change count.
    std::optional<int> role(const Key& key, std::int64_t changes, std::int64_t now) const;
    // Keeps what a read found, in place of what was known; when full, another caller is forgotten.
    void keep(const Key& key, const Reader& reader);

private:
    struct KeyHash {
        std::size_t operator()(const Key& k) const noexcept;
    };

    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::unordered_map<Key, Reader, KeyHash> readers_;
};

} // namespace mosspost::server
