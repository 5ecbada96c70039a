/*
 * Gives each test an empty store of its own: a database file in a fresh mkdtemp folder for SQLite,
 * or a randomly named PostgreSQL schema made over an admin connection. url_ points the server into
 * the schema through search_path. The destructor undoes whichever was made, and db() opens its own
 * connection on url_ only when first called.
 */
#include "TestStore.h"

#include "SecureRandom.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace mosspost::test {

namespace {

std::string pgBase() {
    const char* base = std::getenv("MOSSPOST_TEST_PG");
    return base != nullptr ? base : "";
}

} // namespace

bool TestStore::available(Kind kind) {
    return kind == Kind::Sqlite || !pgBase().empty();
}

TestStore::TestStore(Kind kind) : kind_(kind) {
    if (kind_ == Kind::Sqlite) {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array, not a
        // pointer to a literal.
        char dirTemplate[] = "/tmp/mosspost-store.XXXXXX";
        if (mkdtemp(dirTemplate) == nullptr) {
            throw std::runtime_error("cannot make a temporary folder");
        }
        dir_ = dirTemplate;
        url_ = "sqlite:" + dir_ + "/mosspost.db";
        return;
    }
    const std::string base = pgBase();
    if (base.empty()) {
        throw std::runtime_error("MOSSPOST_TEST_PG is not set");
    }
    schema_ = "t_" + server::SecureRandom::hex(8);
    admin_ = std::make_unique<server::Database>(base, 1);
    admin_->write([&](soci::session& sql) { sql << "CREATE SCHEMA " + schema_; });
    // Adds the libpq options as a new query or as one more parameter; %3D is an encoded '=', so
    // every connection runs with -csearch_path=t_<hex>.
    url_ = base + (base.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
}

TestStore::~TestStore() {
    // Closed first, so this store's own connection is gone before its schema is dropped.
    db_.reset();
    if (admin_) {
        try {
            admin_->write([&](soci::session& sql) {
                sql << "SET LOCAL client_min_messages = warning";
                sql << "DROP SCHEMA " + schema_ + " CASCADE";
            });
        } catch (const std::exception&) {
            // A schema left behind lives only as long as the throw-away test server.
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void PrintTo(TestStore::Kind kind, std::ostream* os) {
    *os << (kind == TestStore::Kind::Sqlite ? "sqlite" : "postgresql");
}

server::Database& TestStore::db() {
    if (!db_) {
        db_ = std::make_unique<server::Database>(url_, 1);
    }
    return *db_;
}

} // namespace mosspost::test
