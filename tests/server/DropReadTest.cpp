// GET Drop's store side, on both stores, through statements on a pooled connection and, on PostgreSQL,
// pipelined on an event loop: both ways give the same answer for every kind of caller and drop.
#include "DropReadQuery.h"
#include "EachStoreTest.h"
#include "Permissions.h"
#include "PgDropRead.h"
#include "Schema.h"
#include "TestStore.h"
#include "WallClock.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace mosspost::test {
namespace {

using server::DropReadAnswer;
using server::DropReadAsk;
using server::Permissions;

// Tests the store side of reading a drop on SQLite and PostgreSQL. SetUp seeds two drops, a
// membership, messages inside and outside the ttl, and two tokens. Each test sends a DropReadAsk
// to DropReadQuery on the ordinary connection. On PostgreSQL it also sends the same ask through
// PgDropRead, on a PgReadPool driven by an io_context on its own thread, and the two answers must
// render alike in shown(). Every ask carries the fixed time kNow instead of the wall clock, so
// token expiry and ttl cut-offs fall at exact, known seconds.
constexpr std::int64_t kNow = 2'000'000'000;
// The message at kNow - 3 * kDay falls outside the 2-day ttl that addDrop gives every drop.
constexpr std::int64_t kDay = server::WallClock::kDay;

// A drop of type 0 (anyone reads) and one no outsider may read, with a member, messages inside and
// outside the ttl, and one valid and one expired token.
class DropReadTest : public EachStoreTest {
protected:
    void SetUp() override {
        EachStoreTest::SetUp();
        // With no opened store there is nothing to seed, so setup stops after the base class.
        if (!opened()) {
            return;
        }
        server::Schema::ensure(db());
        // Found before any row is written; Closed-Drop is created with this type, and -1 fails the
        // first test at its ASSERT_GE.
        closedType_ = closedType();
        db().write([&](soci::session& sql) {
            // 'good' expires 60 s after kNow and 'old' one second before it, so at kNow the first
            // is accepted and the second refused; both belong to client 'reader'.
            sql << "INSERT INTO tokens (token_hash, client_id, expires_at) VALUES ('good', 'reader', " +
                       std::to_string(kNow + 60) + "), ('old', 'reader', " + std::to_string(kNow - 1) + ")";
            // The ids are stored in mixed case while every ask uses lower case, so each lookup
            // must match without regard to case. Open-Drop keeps at most 3 messages and
            // Closed-Drop 10.
            addDrop(sql, "Open-Drop", 0, 3);
            addDrop(sql, "Closed-Drop", closedType_, 10);
            // 'reader' is a member (role 1) of Open-Drop only, so in Closed-Drop it is an
            // outsider.
            sql << "INSERT INTO memberships (drop_id, client_id, role) VALUES ('Open-Drop', 'reader', 1)";
            for (int i = 0; i < 5; ++i) {
                // Times run from kNow - 100 to kNow - 96, so the newest live message in each drop
                // is at kNow - 96.
                addMessage(sql, "Open-Drop", "open " + std::to_string(i), kNow - 100 + i);
                addMessage(sql, "Closed-Drop", "closed " + std::to_string(i), kNow - 100 + i);
            }
            // Three days old against a 2-day ttl: it must be neither returned nor counted as the
            // latest.
            addMessage(sql, "Open-Drop", "aged out", kNow - 3 * kDay);
        });
    }

    void TearDown() override {
        // Releasing the guard lets run() return, stop() ends it even with work queued, and the
        // join comes before pool_ is reset, so the loop thread no longer runs when the pool goes.
        work_.reset();
        loop_.stop();
        if (loopThread_.joinable()) {
            loopThread_.join();
        }
        pool_.reset();
    }

    // A drop type whose messages a caller without a membership may not read.
    static int closedType() {
        // Returns the first type that a caller of role 0 may not read, or -1 if every type is
        // readable.
        for (int type = 0; type < server::DropReadQuery::kTypes; ++type) {
            if (!Permissions::canRead(type, 0)) {
                return type;
            }
        }
        return -1;
    }

    static void addDrop(soci::session& sql, const std::string& id, int type, int maxMsg) {
        // Values are spliced into the SQL text, which works only for the fixed ids used here.
        // Every drop gets a ttl of 2 days and the same alias_folded.
        sql << "INSERT INTO drops (drop_id, alias, alias_folded, type, ttl_days, max_msg, created_at) VALUES "
               "('" +
                   id + "', 'alias of " + id + "', 'alias', " + std::to_string(type) + ", 2, " +
                   std::to_string(maxMsg) + ", 1)";
    }

    static void addMessage(soci::session& sql, const std::string& drop, const std::string& body,
                           std::int64_t at) {
        // The body goes inside single quotes unescaped, so test bodies must not contain a quote.
        sql << "INSERT INTO messages (drop_id, author, body, blob_type, msg_blob, created_at) VALUES ('" +
                   drop + "', 'someone', '" + body + "', 'text', 'blob', " + std::to_string(at) + ")";
    }

    // Every ask is by client 'reader' at kNow; tests change clientId, tokenHash or the kept fields
    // afterwards.
    static DropReadAsk ask(const std::string& token, const std::string& drop, int limit) {
        DropReadAsk a;
        a.tokenHash = token;
        a.clientId = "reader";
        a.dropKey = drop;
        a.limit = limit;
        a.now = kNow;
        return a;
    }

    // The same read pipelined, on PostgreSQL; none elsewhere.
    std::optional<DropReadAnswer> pipelined(const DropReadAsk& a) {
        // On SQLite the caller's `if (const auto same = pipelined(...))` sees nullopt and skips
        // the comparison.
        if (GetParam() != TestStore::Kind::Postgresql) {
            return std::nullopt;
        }
        if (!pool_) {
            // Made on first use: one connection on the loop's executor, prepared with PgDropRead's
            // setup and statements. The work guard keeps run() from returning while the pool is
            // still idle.
            pool_ = std::make_unique<server::PgReadPool>(loop_.get_executor(), store_->url(), 1,
                                                         server::PgDropRead::setup(),
                                                         server::PgDropRead::statements());
            loopThread_ = std::thread([this] { loop_.run(); });
        }
        server::PgDropRead reads(*pool_);
        // The connection opens on the loop, so start() may refuse until it is up. The loop retries
        // every 5 ms for up to 20 s, then fails the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            // A fresh promise on each try, since a promise can be set only once. The shared_ptr
            // keeps it alive for the callback, which runs on the loop thread.
            auto got = std::make_shared<std::promise<std::optional<DropReadAnswer>>>();
            auto future = got->get_future();
            if (reads.start(
                    a, [got](std::optional<DropReadAnswer> answer) { got->set_value(std::move(answer)); })) {
                // Blocks the test thread until the loop thread delivers the answer.
                return future.get();
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no read connection opened";
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    static std::vector<std::string> bodies(const DropReadAnswer& got) {
        std::vector<std::string> out;
        for (const auto& m : got.messages) {
            out.push_back(m.body);
        }
        return out;
    }

    // What a test compares: everything a reply is made of.
    static std::string shown(const DropReadAnswer& got) {
        // Renders every field of the answer, so one string comparison checks that both paths
        // agree. Drop details, role and changes appear only when a drop was found.
        std::string out = got.tokenValid ? "token ok" : "token refused";
        if (got.drop) {
            out += ", drop " + got.drop->dropId + " (" + got.drop->alias + ", type " +
                   std::to_string(got.drop->type) + ", max " + std::to_string(got.drop->maxMsg) + "), role " +
                   std::to_string(got.role) + ", changes " + std::to_string(got.changes);
        }
        out += got.latest ? ", latest " + std::to_string(*got.latest) : ", no latest";
        out += got.unchanged ? ", unchanged" : "";
        for (const auto& m : got.messages) {
            out += " | " + std::to_string(m.msgId) + " " + m.dropId + " " + m.author + " " + m.body + " " +
                   m.blobType + " " + m.blob + " " + std::to_string(m.createdAt);
        }
        return out;
    }

    // Stays -1 until SetUp finds a closed type.
    int closedType_ = -1;
    boost::asio::io_context loop_;
    // Optional, so TearDown can reset it and let the loop finish.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_{
        loop_.get_executor()};
    std::thread loopThread_;
    std::unique_ptr<server::PgReadPool> pool_;
};

TEST_P(DropReadTest, EachKindOfCallerAndDropGetsItsAnswerBothWays) {
    // The closed-drop case needs a type that outsiders may not read.
    ASSERT_GE(closedType_, 0);
    server::DropReadQuery query(db());
    struct Case {
        const char* what;
        DropReadAsk ask;
        bool tokenValid;
        bool drop;
        std::vector<std::string> bodies;
    };
    // Open-Drop keeps 3 messages, so asking for 25 of its 5 gives open 2, 3 and 4 and asking for 2
    // gives open 3 and 4, oldest first in both. The expired-token and other-client cases still
    // find the drop but read no messages.
    const Case cases[] = {
        {"a member: the newest within the drop's bound and ttl, oldest first",
         ask("good", "open-drop", 25),
         true,
         true,
         {"open 2", "open 3", "open 4"}},
        {"fewer asked for than the bound", ask("good", "open-drop", 2), true, true, {"open 3", "open 4"}},
        {"none asked for: the head and the latest time only", ask("good", "open-drop", 0), true, true, {}},
        {"an outsider of a drop it may not read: the drop, no messages",
         ask("good", "closed-drop", 25),
         true,
         true,
         {}},
        {"an expired token: nothing read", ask("old", "open-drop", 25), false, true, {}},
        {"a token of another client",
         [] {
             // Token 'good' belongs to 'reader', so under another client id it counts as invalid.
             auto a = ask("good", "open-drop", 25);
             a.clientId = "someone else";
             return a;
         }(),
         false,
         true,
         {}},
        {"no such drop", ask("good", "no-such-drop", 25), true, false, {}},
    };
    for (const auto& c : cases) {
        const DropReadAnswer got = query.run(c.ask);
        EXPECT_EQ(got.tokenValid, c.tokenValid) << c.what;
        EXPECT_EQ(got.drop.has_value(), c.drop) << c.what;
        EXPECT_EQ(bodies(got), c.bodies) << c.what;
        if (c.drop) {
            // Both drops' newest live message is at kNow - 96, and the latest time is expected
            // whenever a drop is found, even when no messages are returned.
            EXPECT_EQ(got.latest, std::optional<std::int64_t>(kNow - 96))
                << c.what << ": aged out messages do not count";
        }
        if (const auto same = pipelined(c.ask)) {
            EXPECT_EQ(shown(*same), shown(got)) << c.what << ", pipelined";
        }
    }
}

// A kept page holds until the drop changes or goes, whether the caller is asked about (their token and
// role) or already known (the drop's change count alone).
TEST_P(DropReadTest, AKeptPageHoldsUntilTheDropChangesOrGoes) {
    server::DropReadQuery query(db());
    // The first read supplies the drop head and change count that later asks present as already
    // known.
    const DropReadAnswer first = query.run(ask("good", "open-drop", 25));
    ASSERT_TRUE(first.drop);
    // Equals the expires_at of token 'good'.
    EXPECT_EQ(first.tokenExpires, kNow + 60);
    // An ask that carries the drop and change count from the first read; knownRole is either left
    // empty or given.
    auto kept = [&](std::optional<int> knownRole) {
        DropReadAsk again = ask("good", "open-drop", 25);
        again.keptDrop = first.drop;
        again.knownChanges = first.changes;
        again.knownRole = knownRole;
        return again;
    };
    // The expected reply while nothing has changed: the same head, role and change count, with no
    // messages, no latest time and the unchanged flag set.
    DropReadAnswer held = first; // the drop and the caller's right as first read; the messages are kept
    held.messages.clear();
    held.latest.reset();
    held.unchanged = true;
    // The first pass leaves the role to be looked up; the second gives it.
    for (const auto role : {std::optional<int>(), std::optional<int>(first.role)}) {
        const DropReadAnswer same = query.run(kept(role));
        EXPECT_EQ(shown(same), shown(held));
        if (const auto piped = pipelined(kept(role))) {
            EXPECT_EQ(shown(*piped), shown(same));
        }
    }

    db().write([&](soci::session& sql) {
        // A newer message plus a bumped change count; with the bound of 3 the page becomes open 3,
        // 4 and 5.
        addMessage(sql, "Open-Drop", "open 5", kNow - 10);
        sql << "UPDATE drops SET changes = changes + 1 WHERE drop_id = 'Open-Drop'";
    });
    for (const auto role : {std::optional<int>(), std::optional<int>(first.role)}) {
        const DropReadAnswer changed = query.run(kept(role));
        EXPECT_FALSE(changed.unchanged);
        EXPECT_EQ(bodies(changed), (std::vector<std::string>{"open 3", "open 4", "open 5"}));
        EXPECT_EQ(changed.changes, first.changes + 1);
        if (const auto piped = pipelined(kept(role))) {
            EXPECT_EQ(shown(*piped), shown(changed));
        }
    }

    // Gone: the token still counts, so it is the drop that is missing, not the caller's right.
    db().write([&](soci::session& sql) { sql << "DELETE FROM drops WHERE drop_id = 'Open-Drop'"; });
    for (const auto role : {std::optional<int>(), std::optional<int>(first.role)}) {
        // The drop is deleted while the token is still valid, so the answer keeps tokenValid and
        // has no drop.
        const DropReadAnswer gone = query.run(kept(role));
        EXPECT_TRUE(gone.tokenValid);
        EXPECT_FALSE(gone.drop);
        if (const auto piped = pipelined(kept(role))) {
            EXPECT_EQ(shown(*piped), shown(gone));
        }
    }
    // A kept page does not skip the token check: with the expired token the answer is refused.
    DropReadAsk expired = kept(std::nullopt);
    expired.tokenHash = "old";
    EXPECT_FALSE(query.run(expired).tokenValid);
}

// Each test runs once per store; only the PostgreSQL instance also compares the pipelined path.
INSTANTIATE_TEST_SUITE_P(Stores, DropReadTest,
                         ::testing::Values(TestStore::Kind::Sqlite, TestStore::Kind::Postgresql));

} // namespace
} // namespace mosspost::test
