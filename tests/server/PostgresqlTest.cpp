/*
 * Gives each PostgreSQL-only test a store of its own when that kind is available. Otherwise the
 * test is skipped, but it fails instead when the CI environment variable is exactly "true"; FAIL()
 * returns before store_ is made, so opened() stays false.
 */
#include "PostgresqlTest.h"

#include <cstdlib>
#include <string>

namespace mosspost::test {

void PostgresqlTest::SetUp() {
    if (!TestStore::available(TestStore::Kind::Postgresql)) {
        const char* ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true") {
            FAIL() << "MOSSPOST_TEST_PG is not set; CI must test the PostgreSQL store";
        }
        GTEST_SKIP() << "MOSSPOST_TEST_PG is not set (run ./test.sh for a throw-away PostgreSQL)";
    }
    store_ = std::make_unique<TestStore>(TestStore::Kind::Postgresql);
}

} // namespace mosspost::test
