// The fixture of tests that need a PostgreSQL store.
#pragma once

#include "TestStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace mosspost::test {

// A test of PostgreSQL only, on a store of its own: skipped without MOSSPOST_TEST_PG, but failed under CI,
// which must test that store. A fixture's own SetUp calls this one first and stops when it did not open.
class PostgresqlTest : public ::testing::Test {
protected:
    void SetUp() override;
    bool opened() const { return store_ != nullptr; }

    std::unique_ptr<TestStore> store_;
};

} // namespace mosspost::test
