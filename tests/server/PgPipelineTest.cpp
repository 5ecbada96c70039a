// The pipelined PostgreSQL connections on an event loop of their own: batches from many threads, a
// failing statement, a connection cut while a batch waits, and no connection at all.
#include "PgReadPool.h"
#include "PostgresqlTest.h"
#include "SecureRandom.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace mosspost::test {
namespace {

namespace net = boost::asio;
using server::PgCall;
using server::PgReadPool;
using server::PgResult;

// The first value of each result, or nothing for a batch that did not complete.
using Values = std::optional<std::vector<std::string>>;

class PgPipelineTest : public PostgresqlTest {
protected:
    void SetUp() override {
        PostgresqlTest::SetUp();
        if (!opened()) {
            return;
        }
        loopThread_ = std::thread([this] { loop_.run(); });
    }

    void TearDown() override {
        work_.reset();
        loop_.stop();
        if (loopThread_.joinable()) {
            loopThread_.join();
        }
        pool_.reset(); // with the loop no longer running
    }

    void open(const std::string& url, std::size_t connections = 2) {
        pool_ =
            std::make_unique<PgReadPool>(loop_.get_executor(), url, connections,
                                         std::vector<std::string>{"SET application_name = '" + name_ + "'"},
                                         std::vector<PgReadPool::Statement>{
                                             {"twice", "SELECT CAST($1 AS INTEGER) * 2"},
                                             {"divide", "SELECT 100 / CAST($1 AS INTEGER)"},
                                             {"sleep", "SELECT CAST(pg_sleep(CAST($1 AS FLOAT8)) AS TEXT)"}});
    }

    // Submits the batch once a connection takes it; the values arrive through the future.
    std::future<Values> submit(std::vector<PgCall> batch) {
        auto promise = std::make_shared<std::promise<Values>>();
        auto future = promise->get_future();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!pool_->submit(batch, [promise](std::vector<PgResult> results) {
            if (results.empty()) {
                return promise->set_value(std::nullopt);
            }
            std::vector<std::string> values;
            for (const auto& r : results) {
                values.emplace_back(PQgetvalue(r.get(), 0, 0));
            }
            promise->set_value(values);
        })) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no connection took the batch";
                promise->set_value(std::nullopt);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return future;
    }

    Values run(std::vector<PgCall> batch) {
        auto future = submit(std::move(batch));
        if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the batch was never answered";
            return std::nullopt;
        }
        return future.get();
    }

    // Ends the pool's connections from the database's side, as a restart or an administrator would.
    int cutConnections() {
        int cut = 0;
        store_->db().write([&](soci::session& sql) {
            sql << "SELECT COUNT(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE application_name = "
                   "'" +
                       name_ + "'",
                soci::into(cut);
        });
        return cut;
    }

    static PgCall twice(int n) { return {"twice", {std::to_string(n)}}; }

    const std::string name_ = "pipeline-test-" + server::SecureRandom::hex(4);
    net::io_context loop_;
    std::optional<net::executor_work_guard<net::io_context::executor_type>> work_{loop_.get_executor()};
    std::thread loopThread_;
    std::unique_ptr<PgReadPool> pool_;
};

TEST_F(PgPipelineTest, BatchesFromManyThreadsEachGetTheirOwnResultsInOrder) {
    open(store_->url());
    ASSERT_EQ(run({twice(1)}), (std::vector<std::string>{"2"}));
    std::vector<std::future<bool>> senders;
    for (int t = 0; t < 4; ++t) {
        senders.push_back(std::async(std::launch::async, [this, t] {
            // Many batches in flight at once on each thread, answered while more are sent.
            std::vector<std::pair<int, std::future<Values>>> waiting;
            for (int i = 0; i < 300; ++i) {
                const int n = t * 1000 + i;
                waiting.emplace_back(n, submit({twice(n), twice(n + 1), twice(-n)}));
            }
            bool allRight = true;
            for (auto& [n, future] : waiting) {
                const Values got = future.get();
                const std::vector<std::string> want{std::to_string(2 * n), std::to_string(2 * n + 2),
                                                    std::to_string(-2 * n)};
                allRight = allRight && got == want;
            }
            return allRight;
        }));
    }
    for (auto& sender : senders) {
        EXPECT_TRUE(sender.get());
    }
}

TEST_F(PgPipelineTest, AFailingStatementFailsItsBatchOnly) {
    open(store_->url(), 1);
    ASSERT_TRUE(run({twice(0)}));
    // Sent back to back on one connection: the batches before and after the failure are untouched.
    auto before = submit({twice(1)});
    auto failing = submit({twice(2), {"divide", {"0"}}, twice(3)});
    auto after = submit({{"divide", {"4"}}});
    EXPECT_EQ(before.get(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(failing.get(), std::nullopt);
    EXPECT_EQ(after.get(), (std::vector<std::string>{"25"}));
}

TEST_F(PgPipelineTest, ACutConnectionFailsWhatWaitsAndAnotherIsOpened) {
    open(store_->url(), 1);
    ASSERT_TRUE(run({twice(0)}));
    const auto started = std::chrono::steady_clock::now();
    auto waiting = submit({{"sleep", {"30"}}});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(cutConnections(), 1);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiting.get(), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // A new connection takes the next batches, and is itself replaced when cut while idle.
    EXPECT_EQ(run({twice(21)}), (std::vector<std::string>{"42"}));
    ASSERT_EQ(cutConnections(), 1);
    Values afterIdleCut = run({twice(5)});
    if (!afterIdleCut) {
        afterIdleCut = run({twice(5)}); // the one sent on the dead connection fails; the next goes through
    }
    EXPECT_EQ(afterIdleCut, (std::vector<std::string>{"10"}));
}

TEST_F(PgPipelineTest, WithoutAConnectionNothingIsTakenAndClosingIsPrompt) {
    open("postgresql://mosspost@127.0.0.1:1/none?connect_timeout=2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(pool_->submit({twice(1)}, [](std::vector<PgResult>) { ADD_FAILURE() << "answered"; }));
    const auto closing = std::chrono::steady_clock::now();
    TearDown();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(3));
}

} // namespace
} // namespace mosspost::test
