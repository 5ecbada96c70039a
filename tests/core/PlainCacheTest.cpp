/*
 * Tests a cache that stores a text and blob pair per key. It checks which inputs change a key,
 * that a full cache drops the entry read least recently, that keeping an existing key replaces it,
 * and that forgetting one drop leaves the other drops' entries. Every key comes from
 * TMPPlainCache::keyOf over a drop name, a key name and a message built by cipher(). Equal
 * arguments therefore give equal keys, and find results can be tested as booleans and read through
 * ->.
 */
#include "mpPlainCache.h"

#include "mpDrop.h"

#include <gtest/gtest.h>

namespace {

// Only the id, text and attachment vary. The other fields are fixed, so two calls with the same
// arguments build equal messages.
TMessageBean cipher(std::int32_t _id, const std::string& _text, const std::string& _blob = "") {
    return TMessageBean(_id, "D", "a", _text, "", _blob, "2024-05-01", "10:00:00");
}

} // namespace

TEST(PlainCache, KeyCoversDropKeyIdAndCipher) {
    const TMPPlainCache::TKey base = TMPPlainCache::keyOf("D", "K", cipher(1, "c"));
    struct Case {
        const char* what;
        TMPPlainCache::TKey key;
    };
    // "parts shifted" moves "c" from the message text into the key name. Its key must still
    // differ, so keyOf cannot just join its parts end to end.
    const Case others[] = {
        {"other drop", TMPPlainCache::keyOf("E", "K", cipher(1, "c"))},
        {"other key", TMPPlainCache::keyOf("D", "L", cipher(1, "c"))},
        {"other id", TMPPlainCache::keyOf("D", "K", cipher(2, "c"))},
        {"other text", TMPPlainCache::keyOf("D", "K", cipher(1, "d"))},
        {"other attachment", TMPPlainCache::keyOf("D", "K", cipher(1, "c", "b"))},
        {"parts shifted", TMPPlainCache::keyOf("D", "Kc", cipher(1, ""))},
    };
    for (const Case& c : others)
        EXPECT_NE(c.key, base) << c.what;
    // The same inputs must give the same key again, so nothing per call, such as time or a
    // counter, enters keyOf.
    EXPECT_EQ(TMPPlainCache::keyOf("D", "K", cipher(1, "c")), base);
}

TEST(PlainCache, LeastRecentlyReadGoesFirstWhenFull) {
    // With room for two entries, the third keep must drop one.
    TMPPlainCache cache(2);
    const auto a = TMPPlainCache::keyOf("D", "K", cipher(1, "a"));
    const auto b = TMPPlainCache::keyOf("D", "K", cipher(2, "b"));
    const auto c = TMPPlainCache::keyOf("D", "K", cipher(3, "c"));
    cache.keep(a, {"plain a", ""});
    cache.keep(b, {"plain b", ""});
    // find counts as a read. The order by last read becomes b, then a, so b is the one to go.
    ASSERT_TRUE(cache.find(a)); // a is now read more recently than b
    cache.keep(c, {"plain c", ""});
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_FALSE(cache.find(b));
    EXPECT_EQ(cache.find(a)->text, "plain a");
    EXPECT_EQ(cache.find(c)->text, "plain c");
    // Keeping under a key already present replaces its value, so the size stays 2 and the new blob
    // is returned.
    cache.keep(c, {"again", "blob"}); // kept again: replaced, not doubled
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.find(c)->blob, "blob");
}

TEST(PlainCache, ForgettingADropKeepsTheOthers) {
    TMPPlainCache cache;
    for (const char* drop : {"C", "D", "E"})
        for (std::int32_t id : {1, 2})
            cache.keep(TMPPlainCache::keyOf(drop, "K", cipher(id, "x")), {drop, ""});
    // Six entries (3 drops × 2 ids) lose the two of drop D, which leaves 4.
    cache.forgetDrop("D");
    EXPECT_EQ(cache.size(), 4u);
    EXPECT_FALSE(cache.find(TMPPlainCache::keyOf("D", "K", cipher(1, "x"))));
    EXPECT_EQ(cache.find(TMPPlainCache::keyOf("C", "K", cipher(2, "x")))->text, "C");
    EXPECT_EQ(cache.find(TMPPlainCache::keyOf("E", "K", cipher(1, "x")))->text, "E");
    cache.clear();
    EXPECT_EQ(cache.size(), 0u);
}
