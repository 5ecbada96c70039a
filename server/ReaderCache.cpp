/*
 * Keeps each caller's role for a drop in an unordered_map under one mutex, answering only while
 * the token is unexpired and the drop's change count matches.
 */
#include "ReaderCache.h"

#include <functional>

namespace mosspost::server {

std::size_t ReaderCache::KeyHash::operator()(const Key& k) const noexcept {
    // The token hash is already uniformly spread; the drop tells apart one caller's drops.
    return std::hash<std::string>{}(k.tokenHash) ^
           (static_cast<std::size_t>(k.dropNo) * 0x9E3779B97F4A7C15ULL);
}

std::optional<int> ReaderCache::role(const Key& key, std::int64_t changes, std::int64_t now) const {
    std::lock_guard lock(mutex_);
    const auto at = readers_.find(key);
    // Missing, read at another change count, or expired at now: the caller must look the role up
    // in the store.
    if (at == readers_.end() || at->second.changes != changes || now >= at->second.tokenExpires) {
        return std::nullopt;
    }
    return at->second.role;
}

void ReaderCache::keep(const Key& key, const Reader& reader) {
    if (capacity_ == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (const auto at = readers_.find(key); at != readers_.end()) {
        at->second = reader;
        return;
    }
    if (readers_.size() >= capacity_) {
        // The entry dropped is whichever comes first in the map's iteration order.
        readers_.erase(readers_.begin());
    }
    readers_.emplace(key, reader);
}

} // namespace mosspost::server
