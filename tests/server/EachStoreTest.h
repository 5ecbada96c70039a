// The fixture of tests that run once on each store.
#pragma once

#include "TestStore.h"

#include <gtest/gtest.h>

#include <memory>

namespace mosspost::test {

// A test run on SQLite and on PostgreSQL, each on a store of its own; the PostgreSQL run is skipped
// without MOSSPOST_TEST_PG. A fixture's own SetUp calls this one first and stops when it did not open.
class EachStoreTest : public ::testing::TestWithParam<TestStore::Kind> {
protected:
    void SetUp() override {
        if (!TestStore::available(GetParam())) {
            GTEST_SKIP() << "MOSSPOST_TEST_PG is not set";
        }
        store_ = std::make_unique<TestStore>(GetParam());
    }
    bool opened() const { return store_ != nullptr; }
    server::Database& db() { return store_->db(); }

    std::unique_ptr<TestStore> store_;
};

} // namespace mosspost::test
