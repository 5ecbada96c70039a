/*
 * Builds pages of read messages, each with the last second it stays valid, and keeps them in a map
 * under one mutex within a byte budget. find copies the shared page out under the lock and checks
 * its time span outside it. keep replaces, evicts or refuses pages to stay within the budget.
 */
#include "DropPageCache.h"

#include "WallClock.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace mosspost::server {

std::shared_ptr<const DropPageCache::Page> DropPageCache::make(std::string messagesJson,
                                                               const std::vector<MessageRecord>& shown,
                                                               std::optional<std::int64_t> latest,
                                                               DropRecord drop, std::int64_t changes,
                                                               std::int64_t now) {
    auto page = std::make_shared<Page>();
    const int ttlDays = drop.ttlDays;
    page->drop = std::move(drop);
    page->changes = changes;
    page->madeAt = now;
    page->messages = std::move(messagesJson);
    page->latest = latest ? WallClock::localStamp(*latest) : WallClock::Stamp{"NULL", "NULL"};
    // A message is read while now <= its time + ttl; the first to age out changes the page.
    std::int64_t oldest = latest.value_or(std::numeric_limits<std::int64_t>::max());
    for (const auto& m : shown) {
        oldest = std::min(oldest, m.createdAt);
    }
    // With ttlDays 7 and the oldest shown message at t, validUntil is t + 7 * kDay. With neither a
    // latest time nor a shown message, oldest stays at the maximum, and the guard keeps it there
    // instead of overflowing.
    const std::int64_t age = ttlDays * WallClock::kDay;
    page->validUntil = oldest > std::numeric_limits<std::int64_t>::max() - age ? oldest : oldest + age;
    return page;
}

std::size_t DropPageCache::KeyHash::operator()(const Key& k) const noexcept {
    // The limit is multiplied by a large odd constant before the XOR, so keys of one drop that
    // differ only in limit hash apart.
    return std::hash<std::string>{}(k.dropKey) ^ (static_cast<std::size_t>(k.limit) * 0x9E3779B97F4A7C15ULL);
}

std::size_t DropPageCache::bytesOf(const Key& key, const Page& page) {
    // Counts only the strings, not fixed fields or map overhead; keep and forget use the same sum,
    // so bytes_ stays in step.
    return key.dropKey.size() + page.drop.dropId.size() + page.drop.alias.size() + page.messages.size();
}

std::shared_ptr<const DropPageCache::Page> DropPageCache::find(const Key& key, std::int64_t now) const {
    std::shared_ptr<const Page> page;
    {
        std::lock_guard lock(mutex_);
        const auto at = pages_.find(key);
        if (at == pages_.end()) {
            return nullptr;
        }
        page = at->second;
    }
    // A clock that went back before madeAt voids the page too.
    const bool holds = now >= page->madeAt && now <= page->validUntil;
    return holds ? page : nullptr;
}

void DropPageCache::keep(const Key& key, std::shared_ptr<const Page> page) {
    const std::size_t size = bytesOf(key, *page);
    std::lock_guard lock(mutex_);
    if (const auto at = pages_.find(key); at != pages_.end()) {
        // The old page goes first even when the new one is then refused, so no stale page outlives
        // its replacement.
        forget(at);
    }
    if (size > budget_ / 16) {
        return; // one huge drop must not push out every other
    }
    while (bytes_ + size > budget_ && !pages_.empty()) {
        // Evicts whatever page the unordered map iterates first, not the oldest.
        forget(pages_.begin());
    }
    bytes_ += size;
    pages_.emplace(key, std::move(page));
}

void DropPageCache::forget(Pages::iterator at) {
    bytes_ -= bytesOf(at->first, *at->second);
    pages_.erase(at);
}

} // namespace mosspost::server
