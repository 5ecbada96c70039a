// Store pieces that several server instances share: the sweep lease, the schema upgrade, rate counts.
#include "ClientAddress.h"
#include "EachStoreTest.h"
#include "MessageStore.h"
#include "RateLimiter.h"
#include "Schema.h"
#include "StoreConflict.h"
#include "SweepLease.h"
#include "TestStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace mosspost::test {
namespace {

using StoreTest = EachStoreTest;

// acquire takes the current time in seconds and 900 is the lease length; first and second share a
// name, so they compete for one lease.
TEST_P(StoreTest, OneSweepLeaseHolderAtATime) {
    server::Schema::ensure(db());
    server::SweepLease first(db(), "expired", 900);
    server::SweepLease second(db(), "expired", 900);
    server::SweepLease other(db(), "other", 900);
    EXPECT_TRUE(first.acquire(1000));
    EXPECT_FALSE(second.acquire(1001));
    EXPECT_TRUE(other.acquire(1001)) << "leases of other names are separate";
    first.release();
    EXPECT_TRUE(second.acquire(1002));
    // A holder that never gives the lease back keeps it only until it runs out.
    EXPECT_FALSE(first.acquire(1002 + 899));
    EXPECT_TRUE(first.acquire(1002 + 900));
    second.release(); // ran out and was taken meanwhile: leaves the new holder's lease alone
    EXPECT_FALSE(second.acquire(1002 + 901));
}

// admit takes a key, a limit of 2, a window of 60 s and the current time. 600 and 659 use up a's
// two slots, so 630, inside the same window, is refused, while b counts apart.
TEST_P(StoreTest, RateCountsAreKeptPerKeyAndWindow) {
    server::Schema::ensure(db());
    server::RateLimiter limiter(db());
    EXPECT_TRUE(limiter.admit("a", 2, 60, 600));
    EXPECT_TRUE(limiter.admit("a", 2, 60, 659));
    EXPECT_FALSE(limiter.admit("a", 2, 60, 630));
    EXPECT_TRUE(limiter.admit("b", 2, 60, 630));
    EXPECT_TRUE(limiter.admit("a", 2, 60, 660)) << "a new window starts afresh";
    // After the purge at 660 only a's row for the new window is left; the earlier rows of a and b
    // are gone.
    limiter.purge(660);
    long long rows = 0;
    db().read([&](soci::session& sql) { sql << "SELECT COUNT(*) FROM rate_limits", soci::into(rows); });
    EXPECT_EQ(rows, 1);
}

TEST_P(StoreTest, UpgradeRefusesDropIdsThatDifferOnlyInCase) {
    // Building version 1 first lets the test fill a store that predates the rule that IDs
    // differing only in case are the same ID.
    server::Schema::ensure(db(), 1);
    const auto addDrop = [&](const std::string& id) {
        db().write([&](soci::session& sql) {
            sql << "INSERT INTO drops (drop_id, alias, alias_folded, type, ttl_days, max_msg, created_at) "
                   "VALUES (:d, 'a', 'a', 0, 1, 1, 0)",
                soci::use(id, "d");
        });
    };
    addDrop("0A0A0A0A-0000-0000-0000-000000000000");
    addDrop("0a0a0a0a-0000-0000-0000-000000000000");
    try {
        server::Schema::ensure(db());
        FAIL() << "upgraded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("differ only in case"), std::string::npos) << e.what();
    }
    // Nothing changed: the store is still at version 1 and holds both drops.
    long long version = 0;
    long long drops = 0;
    db().read([&](soci::session& sql) {
        sql << "SELECT MAX(version) FROM schema_version", soci::into(version);
        sql << "SELECT COUNT(*) FROM drops", soci::into(drops);
    });
    EXPECT_EQ(version, 1);
    EXPECT_EQ(drops, 2);

    db().write([](soci::session& sql) {
        sql << "DELETE FROM drops WHERE drop_id = '0a0a0a0a-0000-0000-0000-000000000000'";
    });
    // With the duplicate gone the upgrade goes through, and afterwards the store itself refuses an
    // ID that differs from an existing one only in case.
    server::Schema::ensure(db());
    EXPECT_THROW(addDrop("0a0a0a0a-0000-0000-0000-000000000000"), server::StoreConflict);
}

// A store written before drops counted their changes opens with its drops and messages, each drop at 0;
// from then on every insert, trim and expiry counts up the drops it touched, and only those.
TEST_P(StoreTest, EveryChangeToADropsMessagesCountsUpItsChangeCount) {
    // The drops are inserted with max_msg 2 and ttl_days 1, and these drive the trimming and
    // expiry below.
    server::Schema::ensure(db(), 2);
    const std::int64_t now = 1'700'000'000;
    const auto addDrop = [&](const std::string& id) {
        db().write([&](soci::session& sql) {
            sql << "INSERT INTO drops (drop_id, alias, alias_folded, type, ttl_days, max_msg, created_at) "
                   "VALUES (:d, 'a', 'a', 0, 1, 2, 0)",
                soci::use(id, "d");
        });
    };
    const auto addOld = [&](const std::string& id, std::int64_t at) {
        db().write([&](soci::session& sql) {
            sql << "INSERT INTO messages (drop_id, author, body, blob_type, msg_blob, created_at) "
                   "VALUES (:d, 'a', 'old', '', '', :t)",
                soci::use(id, "d"), soci::use(at, "t");
        });
    };
    const auto changes = [&](const std::string& id) {
        // -1 means no drop of that ID was found.
        long long n = -1;
        db().read([&](soci::session& sql) {
            sql << "SELECT changes FROM drops WHERE drop_id = :d", soci::use(id, "d"), soci::into(n);
        });
        return n;
    };
    addDrop("a");
    addDrop("b");
    addOld("a", now - 10);
    server::Schema::ensure(db());
    long long messages = 0;
    db().read([&](soci::session& sql) { sql << "SELECT COUNT(*) FROM messages", soci::into(messages); });
    EXPECT_EQ(messages, 1) << "the upgrade keeps the messages";
    EXPECT_EQ(changes("a"), 0);

    server::MessageStore store(db());
    server::MessageRecord msg;
    msg.dropId = "a";
    msg.createdAt = now;
    for (int i = 1; i <= 3; ++i) {
        store.add(msg, 2, 1); // the third also trims the drop to its two newest
        EXPECT_EQ(changes("a"), i) << i;
    }
    // A message three days old passes a one-day TTL, while b's message, made at now, does not.
    addOld("a", now - 3 * 86400);
    addOld("b", now);
    store.purgeExpired(now);
    EXPECT_EQ(changes("a"), 4) << "the sweep took an aged message";
    EXPECT_EQ(changes("b"), 0) << "nothing of b aged";
    store.purgeExpired(now);
    EXPECT_EQ(changes("a"), 4) << "a sweep that takes nothing changes nothing";
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql),
                         [](const auto& info) {
                             return info.param == TestStore::Kind::Sqlite ? "sqlite" : "postgresql";
                         });

TEST(Database, PostgresqlWriteGivenUpToBreakADeadlockRunsAgain) {
    if (!TestStore::available(TestStore::Kind::Postgresql)) {
        GTEST_SKIP() << "MOSSPOST_TEST_PG is not set";
    }
    TestStore store(TestStore::Kind::Postgresql);
    server::Database db(store.url(), 2);
    db.write([](soci::session& sql) {
        sql << "CREATE TABLE pair (id INTEGER PRIMARY KEY, v INTEGER NOT NULL)";
        sql << "INSERT INTO pair (id, v) VALUES (1, 0), (2, 0)";
    });
    // Two writers lock the rows in opposite order; each waits for the other's first lock once.
    std::latch bothLocked(2);
    std::atomic<int> runs = 0;
    const auto writer = [&](int first, int second) {
        bool waited = false;
        db.write([&](soci::session& sql) {
            ++runs;
            sql << "UPDATE pair SET v = v + 1 WHERE id = :i", soci::use(first, "i");
            // waited is captured by reference, so when the write is run again this thread does not
            // arrive at the latch a second time; the latch counts only two arrivals.
            if (!waited) {
                waited = true;
                bothLocked.arrive_and_wait();
            }
            sql << "UPDATE pair SET v = v + 1 WHERE id = :i", soci::use(second, "i");
        });
    };
    std::thread a(writer, 1, 2);
    std::thread b(writer, 2, 1);
    a.join();
    b.join();
    // Two first runs plus at least one run again for the transaction that was ended.
    EXPECT_GE(runs, 3) << "one of the two ran again";
    long long total = 0;
    db.read([&](soci::session& sql) { sql << "SELECT SUM(v) FROM pair", soci::into(total); });
    // Each writer adds 1 to both rows, giving 4; the ended transaction's first update was rolled
    // back, so it is not counted twice.
    EXPECT_EQ(total, 4) << "both writes landed once";
}

TEST(RateLimiter, CountsAnIpv6SubscriberByItsNetwork) {
    struct Case {
        std::string address, network;
    };
    // IPv4 addresses stay whole, IPv6 is cut to its /64, an IPv4-mapped address is unwrapped, and
    // an empty or unparsable address comes back unchanged.
    const std::vector<Case> cases{
        {"192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"::1", "::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(server::ClientAddress::networkOf(c.address), c.network) << c.address;
    }
}

} // namespace
} // namespace mosspost::test
