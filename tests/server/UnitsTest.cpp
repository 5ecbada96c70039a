// The server's small building blocks whose faults the protocol tests would hide.
#include "Base64.h"
#include "BodyBudget.h"
#include "DropPageCache.h"
#include "InviteSeal.h"
#include "JsonText.h"
#include "KeyWorkPool.h"
#include "LoopShare.h"
#include "ReaderCache.h"
#include "TrustedProxies.h"
#include "Utf8Text.h"
#include "WallClock.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <ctime>
#include <future>
#include <limits>
#include <vector>

namespace mosspost::server {
namespace {

TEST(BodyBudget, AnAddressTakesAtMostItsShareAndGivingBackMakesTheBudgetWhole) {
    BodyBudget budget(100, 30);
    EXPECT_TRUE(budget.take("a", 30));
    EXPECT_FALSE(budget.take("a", 1)) << "beyond its share";
    EXPECT_TRUE(budget.take("b", 30));
    EXPECT_TRUE(budget.take("c", 30));
    EXPECT_FALSE(budget.take("d", 11)) << "beyond the total";
    EXPECT_TRUE(budget.take("d", 10));
    EXPECT_EQ(budget.held(), 100u);
    budget.give("a", 30);
    EXPECT_TRUE(budget.take("a", 10));
    EXPECT_TRUE(budget.take("e", 20));
    for (const char* address : {"a", "b", "c", "d", "e"}) {
        budget.give(address, 30);
    }
    EXPECT_EQ(budget.held(), 0u);
    EXPECT_TRUE(budget.take("a", 30));
}

TEST(KeyWorkPool, OneJobPerAddressAndAShortQueue) {
    KeyWorkPool pool(1, 1);
    std::promise<void> unblock;
    std::shared_future<void> gate = unblock.get_future().share();
    std::promise<void> started;
    std::promise<void> aDone;
    ASSERT_EQ(pool.tryPost("a",
                           [&]() -> KeyWorkPool::Then {
                               started.set_value();
                               gate.wait();
                               return [&] { aDone.set_value(); };
                           }),
              KeyWorkPool::Verdict::Queued);
    started.get_future().wait(); // the one thread is busy with a's job
    const auto nothing = []() -> KeyWorkPool::Then { return nullptr; };
    EXPECT_EQ(pool.tryPost("a", nothing), KeyWorkPool::Verdict::AddressBusy);
    EXPECT_EQ(pool.tryPost("b", nothing), KeyWorkPool::Verdict::Queued);
    EXPECT_EQ(pool.tryPost("c", nothing), KeyWorkPool::Verdict::Full);
    // A job that was not queued leaves its address free.
    EXPECT_EQ(pool.tryPost("c", nothing), KeyWorkPool::Verdict::Full);
    unblock.set_value();
    // The job's next step runs once its address is free again.
    aDone.get_future().wait();
    EXPECT_NE(pool.tryPost("a", nothing), KeyWorkPool::Verdict::AddressBusy);
}

TEST(InviteSeal, OpensOnlyWithThePasswordAndContextItWasSealedWith) {
    const auto sealed = InviteSeal::seal("pass word", "the drop key", "drop-1");
    EXPECT_EQ(InviteSeal::open("pass word", sealed, "drop-1"), "the drop key");
    EXPECT_EQ(InviteSeal::open("pass worD", sealed, "drop-1"), std::nullopt);
    EXPECT_EQ(InviteSeal::open("pass word", sealed, "drop-2"), std::nullopt);
    // An empty key is sealed too, so that the password is still checked.
    const auto empty = InviteSeal::seal("pw", "", "d");
    EXPECT_EQ(InviteSeal::open("pw", empty, "d"), "");
    EXPECT_EQ(InviteSeal::open("px", empty, "d"), std::nullopt);
    // Two seals of the same key differ (fresh salt and nonce).
    EXPECT_NE(InviteSeal::seal("pw", "k", "d").box, InviteSeal::seal("pw", "k", "d").box);
}

// Sealed by the server as it was when invites were first stored; such rows must keep opening.
TEST(InviteSeal, OpensAnInviteSealedByAnEarlierServer) {
    const std::string drop = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    const SealedSecret stored{"rZPCv8ipJcX5bZtr6AvD4g==", "FrBh4QLwtSrarhlO",
                              "4llW99LCn5iwoib8BIUeKp6QFbe5NqNM3+A2z/xfjZllNSLy"};
    EXPECT_EQ(InviteSeal::open("Invite p\xC3\xA4ssword 7", stored, drop), "eW91ciBkcm9wIGtleQ==");
    EXPECT_EQ(InviteSeal::open("Invite password 7", stored, drop), std::nullopt);
    EXPECT_EQ(InviteSeal::open("Invite p\xC3\xA4ssword 7", stored, "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"),
              std::nullopt);
    struct Damage {
        const char* what;
        SealedSecret sealed;
    };
    for (const Damage& d :
         {Damage{"short nonce", {stored.salt, "FrBh4QLwtSra", stored.box}},
          Damage{"box shorter than its tag", {stored.salt, stored.nonce, "4llW99LCn5iw"}}}) {
        EXPECT_THROW(InviteSeal::open("Invite p\xC3\xA4ssword 7", d.sealed, drop), std::runtime_error)
            << d.what;
    }
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
    EXPECT_EQ(Base64::encode({'h', 'i'}), "aGk=");
    EXPECT_EQ(Base64::decode("aGk="), (std::vector<std::uint8_t>{'h', 'i'}));
    EXPECT_EQ(Base64::decode(""), std::vector<std::uint8_t>{});
    for (const char* bad : {"aGk", "aG=k", "aGk=\n", "a-k=", "====", "aGk=aGk="}) {
        EXPECT_THROW(Base64::decode(bad), std::invalid_argument) << bad;
    }
}

TEST(TrustedProxies, MatchesRangesOfBothFamiliesAndRefusesMalformedOnes) {
    TrustedProxies proxies;
    EXPECT_FALSE(proxies.trusts("127.0.0.1"));
    proxies.add("10.20.0.0/14");
    proxies.add("192.0.2.7");
    proxies.add("fd00:abcd::/33");
    struct Case {
        const char* address;
        bool trusted;
    };
    for (const Case& c :
         {Case{"10.20.0.0", true}, Case{"10.23.255.255", true}, Case{"10.24.0.0", false},
          Case{"10.19.255.255", false}, Case{"::ffff:10.21.1.1", true}, Case{"192.0.2.7", true},
          Case{"192.0.2.8", false}, Case{"fd00:abcd:7fff::1", true}, Case{"fd00:abcd:8000::1", false},
          Case{"::a14:1", false}, Case{"junk", false}, Case{"", false}}) {
        EXPECT_EQ(proxies.trusts(c.address), c.trusted) << c.address;
    }
    for (const char* bad : {"10.0.0.0/33", "::/129", "10.0.0.0/", "/8", "10.0.0", "10.0.0.0/8x", "host"}) {
        EXPECT_THROW(proxies.add(bad), std::invalid_argument) << bad;
    }
    TrustedProxies all;
    all.add("0.0.0.0/0");
    EXPECT_TRUE(all.trusts("203.0.113.1"));
    EXPECT_FALSE(all.trusts("2001:db8::1"));
}

TEST(Utf8Text, FoldsCaseAndCountsCodePoints) {
    EXPECT_EQ(Utf8Text::fold("ÄPFEL Straße ΣΟΦΊΑ 100%"), "äpfel straße σοφία 100%");
    EXPECT_EQ(Utf8Text::fold("a\xff"
                             "B"),
              "a\xff"
              "b");
    EXPECT_EQ(Utf8Text::length("äöü😀"), 4u);
    EXPECT_TRUE(Utf8Text::isValid("äöü😀"));
    EXPECT_FALSE(Utf8Text::isValid("\xc3"));
    EXPECT_FALSE(Utf8Text::isValid("\xed\xa0\x80")); // a lone surrogate
}

// Reads run on loop threads only while another loop thread stays free for the sockets.
TEST(LoopShare, LeavesOneLoopThreadFree) {
    for (const std::size_t threads : {0, 1, 2, 4}) {
        LoopShare share;
        share.setLoopThreads(threads);
        const std::size_t turns = threads > 1 ? threads - 1 : 0;
        std::vector<LoopShare::Turn> held;
        for (std::size_t i = 0; i < turns; ++i) {
            held.push_back(share.tryTake());
            EXPECT_TRUE(static_cast<bool>(held.back())) << threads << " threads, turn " << i;
        }
        EXPECT_FALSE(static_cast<bool>(share.tryTake())) << threads << " threads: every turn is taken";
        if (!held.empty()) {
            held.pop_back();
            EXPECT_TRUE(static_cast<bool>(share.tryTake()))
                << threads << " threads: a turn given back is free again";
        }
    }
}

// A kept page of messages answers only while none of its messages (nor the latest time) aged out and the
// clock has not gone back; whether the drop changed is the store's to say, by the page's row and change
// count.
TEST(DropPageCache, AnswersOnlyWhileNothingShownHasAgedOut) {
    constexpr std::int64_t t = 1'700'000'000;
    constexpr std::int64_t ttl = 2 * 86400; // two days
    auto message = [](std::int64_t at) {
        MessageRecord m;
        m.createdAt = at;
        return m;
    };
    DropRecord drop;
    drop.dropNo = 3;
    drop.ttlDays = 2;
    // Shown: messages of t-100 and t-50; the latest time, t-10, is of a message the page does not show.
    const auto page = DropPageCache::make("[]", {message(t - 100), message(t - 50)}, t - 10, drop, 7, t);
    EXPECT_EQ(page->validUntil, t - 100 + ttl);
    EXPECT_EQ(page->drop.dropNo, 3);
    EXPECT_EQ(page->changes, 7);
    // An empty drop's page never ages; a page without shown messages ages with the latest time.
    EXPECT_EQ(DropPageCache::make("[]", {}, std::nullopt, drop, 0, t)->validUntil,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(DropPageCache::make("[]", {}, t - 10, drop, 0, t)->validUntil, t - 10 + ttl);

    const DropPageCache::Key key{"drop", 25};
    DropPageCache cache;
    cache.keep(key, page);
    const struct {
        const char* what;
        DropPageCache::Key key;
        std::int64_t now;
        bool found;
    } cases[] = {
        {"nothing aged", key, t + 60, true},
        {"the last second of the oldest shown message", key, t - 100 + ttl, true},
        {"the oldest shown message aged out", key, t - 99 + ttl, false},
        {"the clock went back", key, t - 1, false},
        {"another drop", {"other", 25}, t, false},
        {"another message count", {"drop", 5}, t, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cache.find(c.key, c.now) != nullptr, c.found) << c.what;
    }
}

// The pages (with their keys) stay within their byte budget, and one page too large for it is not kept.
TEST(DropPageCache, StaysWithinItsBudget) {
    DropPageCache cache(16 * 104);
    auto pageOf = [](std::size_t bytes) {
        DropRecord drop;
        drop.dropNo = 1;
        drop.ttlDays = 1;
        return DropPageCache::make(std::string(bytes, 'x'), {}, {}, drop, 0, 1);
    };
    auto keyOf = [](int drop) { return DropPageCache::Key{"d" + std::to_string(100 + drop), 0}; };
    cache.keep(keyOf(1), pageOf(101));
    EXPECT_EQ(cache.find(keyOf(1), 1), nullptr) << "larger than a sixteenth of the budget";
    for (int drop = 1; drop <= 40; ++drop) {
        cache.keep(keyOf(drop), pageOf(100));
    }
    int kept = 0;
    for (int drop = 1; drop <= 40; ++drop) {
        kept += cache.find(keyOf(drop), 1) != nullptr;
    }
    EXPECT_EQ(kept, 16);
    EXPECT_NE(cache.find(keyOf(40), 1), nullptr) << "the page kept last is there";
}

// A caller's role is known only at the change count it was read at, and only while their token is valid;
// a full cache forgets someone rather than grows.
TEST(ReaderCache, KnowsARoleOnlyAtItsChangeCountAndWhileTheTokenHolds) {
    constexpr std::int64_t t = 1'700'000'000;
    const ReaderCache::Key key{"hash", "client", 5};
    ReaderCache readers;
    readers.keep(key, {t + 60, 7, 2});
    const struct {
        const char* what;
        ReaderCache::Key key;
        std::int64_t changes;
        std::int64_t now;
        std::optional<int> role;
    } cases[] = {
        {"the same caller, drop and change count", key, 7, t, 2},
        {"the last second of the token", key, 7, t + 59, 2},
        {"the token expired", key, 7, t + 60, std::nullopt},
        {"the drop changed", key, 8, t, std::nullopt},
        {"another client with the same token", {"hash", "other", 5}, 7, t, std::nullopt},
        {"another token", {"other", "client", 5}, 7, t, std::nullopt},
        {"another drop", {"hash", "client", 6}, 7, t, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readers.role(c.key, c.changes, c.now), c.role) << c.what;
    }
    readers.keep(key, {t + 60, 8, 3});
    EXPECT_EQ(readers.role(key, 8, t), 3) << "a later read replaces what was known";

    ReaderCache small(2);
    for (int drop = 1; drop <= 3; ++drop) {
        small.keep({"hash", "client", drop}, {t + 60, 0, 1});
    }
    int known = 0;
    for (int drop = 1; drop <= 3; ++drop) {
        known += small.role({"hash", "client", drop}, 0, t).has_value();
    }
    EXPECT_EQ(known, 2);
}

// Texts are passed over a block of eight bytes at a time: a byte that needs escaping, or a byte outside
// ASCII, must be caught in whichever block and at whichever place it stands, and the text must come out
// as the JSON library writes it.
// The stamps are written digit by digit: they must read as strftime writes them, in a zone with summer time
// too, and for years of other widths.
TEST(WallClock, StampsReadAsStrftimeWritesThem) {
    const char* before = std::getenv("TZ");
    const std::string kept = before != nullptr ? before : "";
    for (const char* zone : {"UTC", "Europe/Berlin", "America/St_Johns"}) {
        setenv("TZ", zone, 1);
        tzset();
        for (const std::int64_t t : std::initializer_list<std::int64_t>{
                 0, 59, 1'700'000'000, 1'711'846'799, 1'711'846'800, 1'729'990'800, 4'102'444'799, -1,
                 -62'135'596'800, -62'167'219'201, 253'402'300'799, 253'402'300'800}) {
            const auto seconds = static_cast<std::time_t>(t);
            std::tm parts{};
            ASSERT_NE(localtime_r(&seconds, &parts), nullptr);
            char date[32];
            char time[32];
            std::strftime(date, sizeof date, "%Y-%m-%d", &parts);
            std::strftime(time, sizeof time, "%H:%M:%S", &parts);
            const auto stamp = WallClock::localStamp(t);
            EXPECT_EQ(stamp.date, date) << zone << " " << t;
            EXPECT_EQ(stamp.time, time) << zone << " " << t;
            EXPECT_EQ(WallClock::localDate(t), date) << zone << " " << t;
            EXPECT_EQ(WallClock::localTime(t), time) << zone << " " << t;
        }
    }
    if (before != nullptr) {
        setenv("TZ", kept.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST(JsonText, EscapesLikeTheJsonLibraryWhereverTheSpecialByteStands) {
    const std::string plain = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const std::string& special :
         std::initializer_list<std::string>{"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "/",
                                            "\xc3\xbc", "\xe2\x82\xac", "\xff", "\xc3", "\xed\xa0\x80"}) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            const std::string text = plain.substr(0, at) + special + plain.substr(at);
            const std::string expected =
                nlohmann::json{{"m", text}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            EXPECT_EQ(JsonText().openObject().member("m", text).closeObject().take(), expected)
                << "special byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
            // The same text as a member's name, beside a number and after one.
            const auto quoted = [](const std::string& t) {
                return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            };
            EXPECT_EQ(
                JsonText().openObject().member(text, std::int64_t{-7}).member("z", text).closeObject().take(),
                "{" + quoted(text) + ":-7,\"z\":" + quoted(text) + "}")
                << "special byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
        }
    }
}

} // namespace
} // namespace mosspost::server
