/*
 * Gives each parameterised test a fresh TestStore of its kind and a server on a free loopback
 * port, run with --http, plus an ApiClient pointed at that server. Without a PostgreSQL store, a
 * local run is skipped while a CI run fails. api_ is always reset before server_ is replaced, so
 * the client never outlives the server it points at. The query helpers bind the single placeholder
 * :p and go straight to the store, past the server.
 */
#include "ServiceFixture.h"

#include <cstdlib>

namespace mosspost::test {

void ServiceFixture::SetUp() {
    if (!TestStore::available(GetParam())) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            // CI counts as set only when the variable is exactly "true".
            FAIL() << "MOSSPOST_TEST_PG is not set; CI must test the PostgreSQL store";
        }
        GTEST_SKIP() << "MOSSPOST_TEST_PG is not set (run ./test.sh for a throw-away PostgreSQL)";
    }
    store_ = std::make_unique<TestStore>(GetParam());
    startServer();
}

void ServiceFixture::startServer(const std::vector<std::string>& extra) {
    // Port 0 lets the system choose a free port, and the real URL comes from the server's
    // announced line.
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--http", "--db", store_->url()};
    args.insert(args.end(), extra.begin(), extra.end());
    api_.reset();
    server_ = std::make_unique<ServerProcess>(args);
    api_ = std::make_unique<ApiClient>(server_->url());
}

void ServiceFixture::restartServer(const std::vector<std::string>& extra) {
    api_.reset();
    // ASSERT_EQ returns from this function on failure, so no new server is started.
    ASSERT_EQ(server_->terminate(), 0) << server_->log();
    startServer(extra);
}

void ServiceFixture::exec(const std::string& statement, const std::string& param) {
    store_->db().write([&](soci::session& sql) { sql << statement, soci::use(param, "p"); });
}

long long ServiceFixture::count(const std::string& statement, const std::string& param) {
    // n stays -1 when the query gives no row.
    long long n = -1;
    store_->db().read([&](soci::session& sql) { sql << statement, soci::use(param, "p"), soci::into(n); });
    return n;
}

std::string ServiceFixture::text(const std::string& statement, const std::string& param) {
    std::string out;
    store_->db().read([&](soci::session& sql) { sql << statement, soci::use(param, "p"), soci::into(out); });
    return out;
}

// Gives names such as Suite/Test/sqlite and Suite/Test/postgresql.
std::string storeName(const ::testing::TestParamInfo<TestStore::Kind>& info) {
    return info.param == TestStore::Kind::Sqlite ? "sqlite" : "postgresql";
}

} // namespace mosspost::test
