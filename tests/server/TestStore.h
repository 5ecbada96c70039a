// A fresh, empty store for one test: a SQLite file in a temporary folder, or a PostgreSQL schema of its own.
#pragma once

#include "Database.h"

#include <memory>
#include <ostream>
#include <string>

namespace mosspost::test {

class TestStore {
public:
    enum class Kind { Sqlite, Postgresql };

    // For PostgreSQL the server comes from MOSSPOST_TEST_PG; check available() first.
    explicit TestStore(Kind kind);
    ~TestStore();
    TestStore(const TestStore&) = delete;
    TestStore& operator=(const TestStore&) = delete;

    static bool available(Kind kind);
    // The --db argument for the server.
    const std::string& url() const { return url_; }
    // Direct access, for moving time stamps into the past and for looking at stored rows.
    server::Database& db();

private:
    Kind kind_;
    std::string dir_;
    std::string schema_;
    std::string url_;
    std::unique_ptr<server::Database> admin_;
    std::unique_ptr<server::Database> db_;
};

// Test names and failure messages show the store kind by name.
void PrintTo(TestStore::Kind kind, std::ostream* os);

} // namespace mosspost::test
