// The text helpers and the lease pool that client and server share.
#include "helpers/Hex.h"
#include "helpers/LeasePool.h"
#include "helpers/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mosspost::helpers {
namespace {

// Each byte keeps its leading zero, so 0x0f becomes "0f" and not "f"; an empty input gives an
// empty text.
TEST(Hex, WritesEveryByteAsTwoLowerCaseDigits) {
    EXPECT_EQ(Hex::lower(std::vector<std::uint8_t>{}), "");
    EXPECT_EQ(Hex::lower(std::vector<std::uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

TEST(Utf8, DecodesWhatItEncodesAndRefusesMalformedSequences) {
    // The code points cover one- to four-byte encodings, up to the highest one allowed.
    for (const char32_t cp : {U'\0', U'A', U'\u00e4', U'\u20ac', U'\U0001F600', U'\U0010FFFF'}) {
        std::string text;
        Utf8::append(text, cp);
        char32_t back = 0;
        // decode returns the number of bytes it consumed, which must be the whole encoding.
        EXPECT_EQ(Utf8::decode(text, 0, back), text.size()) << static_cast<unsigned>(cp);
        EXPECT_EQ(back, cp);
    }
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"lone continuation", "\x80"}, Case{"overlong slash", "\xc0\xaf"},
                          Case{"surrogate", "\xed\xa0\x80"}, Case{"beyond U+10FFFF", "\xf4\x90\x80\x80"},
                          Case{"cut short", "\xe2\x82"}, Case{"bad lead byte", "\xff"}}) {
        char32_t cp = 0;
        // A return value of 0 consumed bytes is how decode refuses input.
        EXPECT_EQ(Utf8::decode(c.bytes, 0, cp), 0u) << c.what;
    }
}

struct Item {
    // Creation order, starting at 1, so the test can tell which item it got back.
    int made = 0;
    int size = 0;
};

class SizedPool : public LeasePool<Item> {
public:
    SizedPool() : LeasePool(2) {}

protected:
    // An item larger than 10 is not taken back into the pool.
    bool keeps(const Item& item) const override { return item.size <= 10; }
};

// Trace: three items are made; c grows to 11 and is dropped, while a and b return when the scope
// ends, leaving two idle. again gets item 1 or 2. A predicate that no idle item meets forces item
// 4 to be made, and the two idle items are let go.
TEST(LeasePool, ReusesGivenBackItemsUpToItsLimitAndLetsGoOfWhatNoLongerFits) {
    const auto pool = std::make_shared<SizedPool>();
    int made = 0;
    const auto make = [&] { return std::make_unique<Item>(Item{++made}); };
    const auto any = [](const Item&) { return true; };
    {
        auto a = SizedPool::take(pool, any, make);
        auto b = SizedPool::take(pool, any, make);
        auto c = SizedPool::take(pool, any, make);
        (*c).size = 11; // grew too large: not kept
    }
    EXPECT_EQ(made, 3);
    EXPECT_EQ(pool->idleCount(), 2u);
    {
        auto again = SizedPool::take(pool, any, make);
        EXPECT_LE(again->made, 2) << "a kept item is used before a new one is made";
    }
    auto fresh = SizedPool::take(
        pool, [](const Item& i) { return i.made > 100; }, make);
    EXPECT_EQ(fresh->made, 4);
    EXPECT_EQ(pool->idleCount(), 0u) << "items that no longer fit are let go";
}

TEST(LeasePool, ALeaseOutlivingThePoolsOwnerStillGivesBackSafely) {
    auto pool = std::make_shared<SizedPool>();
    auto lease = SizedPool::take(
        pool, [](const Item&) { return true; }, [] { return std::make_unique<Item>(); });
    // The test's only pool pointer is released while the lease still lives; the lease is given
    // back when it is destroyed at the end of the test.
    pool.reset();
    EXPECT_EQ(lease->made, 0);
}

} // namespace
} // namespace mosspost::helpers
