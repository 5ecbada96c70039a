#include "Database.h"

#include "ApiError.h"
#include "PrivateFiles.h"
#include "StoreConflict.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace mosspost::server {

namespace {

// A connection is leased to one thread at a time, so SQLite's default lock around every call buys
// nothing and costs a lock per column read: some 400 for a read of 25 messages. Its count of the memory
// it holds, which nothing here reads, takes a process-wide lock on every allocation. Both can only be
// chosen before SQLite's first use in the process; later they stay as they are.
void chooseSqliteThreadMode() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD) != SQLITE_OK ||
            sqlite_api::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK) {
            spdlog::debug("SQLite was in use already; its thread mode and memory count stay as they were");
        }
    });
}

// BEGIN, COMMIT and ROLLBACK of an SQLite connection, prepared once: the library's transaction runs
// their text through sqlite3_exec, which parses it anew for every request.
struct TransactionStatements : PreparedStatement {
    soci::statement begin;
    soci::statement commit;
    soci::statement rollback;

    explicit TransactionStatements(soci::session& sql)
        : begin(sql.prepare << "BEGIN"), commit(sql.prepare << "COMMIT"),
          rollback(sql.prepare << "ROLLBACK") {}
};

// SOCI's PostgreSQL backend does not take URIs, so the URI is turned into libpq's keyword form.
std::string keywordConnectString(const std::string& uri) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
    if (options == nullptr) {
        std::string reason = error != nullptr ? error : "out of memory";
        PQfreemem(error);
        throw std::invalid_argument("bad PostgreSQL connection URI: " + reason);
    }
    std::string out;
    for (auto* o = options; o->keyword != nullptr; ++o) {
        if (o->val == nullptr) {
            continue;
        }
        std::string value;
        for (const char* c = o->val; *c != '\0'; ++c) {
            if (*c == '\\' || *c == '\'') {
                value += '\\';
            }
            value += *c;
        }
        out += std::string(o->keyword) + "='" + value + "' ";
    }
    PQconninfoFree(options);
    return out;
}

bool isUniqueViolation(const soci::soci_error& e) {
    if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e)) {
        return pg->sqlstate() == "23505";
    }
    if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&e)) {
        return (lite->result() & 0xff) == SQLITE_CONSTRAINT &&
               e.get_error_message().find("UNIQUE constraint failed") != std::string::npos;
    }
    return false;
}

// PostgreSQL gives up one of two transactions that wait on each other; that one is safe to run again.
bool isWorthRetrying(const soci::soci_error& e) {
    const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&e);
    return pg != nullptr && (pg->sqlstate() == "40P01" || pg->sqlstate() == "40001");
}

} // namespace

Database::Database(const std::string& url, std::size_t poolSize) : poolSize_(poolSize), slots_(poolSize) {
    if (poolSize_ == 0) {
        throw std::invalid_argument("the connection pool needs at least one connection");
    }
    if (backendOf(url) == Backend::Sqlite) {
        openSqlite(url.substr(7));
    } else {
        openPostgresql(url);
    }
}

Database::Backend Database::backendOf(const std::string& url) {
    if (url.rfind("sqlite:", 0) == 0) {
        return Backend::Sqlite;
    }
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        return Backend::Postgresql;
    }
    throw std::invalid_argument("unknown database URL (use sqlite:PATH or postgresql://...): " + url);
}

Database::~Database() = default;

void Database::openSqlite(const std::string& path) {
    if (path.empty() || path.find('"') != std::string::npos) {
        throw std::invalid_argument("bad SQLite database path: '" + path + "'");
    }
    backend_ = Backend::Sqlite;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        PrivateFiles::makeFolders(parent);
    }
    // SQLite gives its WAL, shared-memory and journal files the mode of the store file.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (*suffix == '\0' || std::filesystem::exists(path + suffix)) {
            PrivateFiles::ownerOnly(path + suffix);
        }
    }
    chooseSqliteThreadMode();
    pool_ = std::make_unique<soci::connection_pool>(poolSize_);
    for (std::size_t i = 0; i < poolSize_; ++i) {
        auto& sql = pool_->at(i);
        sql.open(soci::sqlite3, "db=\"" + path + "\" timeout=10");
        std::string mode;
        sql << "PRAGMA journal_mode=WAL", soci::into(mode);
        if (mode != "wal") {
            throw std::runtime_error("SQLite refused WAL mode for " + path);
        }
    }
}

void Database::openPostgresql(const std::string& uri) {
    backend_ = Backend::Postgresql;
    const auto connect = keywordConnectString(uri);
    pool_ = std::make_unique<soci::connection_pool>(poolSize_);
    for (std::size_t i = 0; i < poolSize_; ++i) {
        pool_->at(i).open(soci::postgresql, connect);
    }
}

void Database::run(const std::function<void(soci::session&)>& work, int attempts) {
    for (int attempt = 1;; ++attempt) {
        try {
            runOnce(work);
            return;
        } catch (const soci::soci_error& e) {
            if (isUniqueViolation(e)) {
                throw StoreConflict("the record exists already");
            }
            if (attempt >= attempts || !isWorthRetrying(e)) {
                throw;
            }
        }
        // A random pause lets the other transaction finish first instead of meeting it again at once.
        std::uniform_int_distribution<int> pause(5, 25 * attempt);
        std::random_device seed;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(seed)));
    }
}

void Database::runOnce(const std::function<void(soci::session&)>& work, bool inTransaction) {
    const std::size_t pos = pool_->lease();
    struct GiveBack {
        soci::connection_pool& pool;
        std::size_t pos;
        ~GiveBack() { pool.give_back(pos); }
    } giveBack{*pool_, pos};
    soci::session& sql = pool_->at(pos);
    try {
        if (!inTransaction) {
            endLeftTransaction(sql);
            work(sql);
        } else if (backend_ == Backend::Sqlite) {
            runInTransaction(sql, work);
        } else {
            soci::transaction tx(sql);
            work(sql);
            tx.commit();
        }
    } catch (const ApiError&) {
        throw; // a refusal, raised between statements
    } catch (...) {
        // A statement that failed midway may be left in any state: the connection prepares afresh.
        slots_[pos].statements.clear();
        throw;
    }
}

void Database::runInTransaction(soci::session& sql, const std::function<void(soci::session&)>& work) {
    auto& tx = prepared<TransactionStatements>(sql);
    endLeftTransaction(sql);
    tx.begin.execute(true);
    try {
        work(sql);
        tx.commit.execute(true);
    } catch (...) {
        try {
            tx.rollback.execute(true);
        } catch (const soci::soci_error& e) {
            // The first failure is the one to report; the connection's next use ends the transaction.
            spdlog::warn("rolling back a failed transaction failed too: {}", e.what());
        }
        throw;
    }
}

void Database::endLeftTransaction(soci::session& sql) {
    // A SQLite connection whose last rollback failed is still inside that transaction. (PostgreSQL's
    // transaction object rolls back in its destructor.)
    if (backend_ == Backend::Sqlite &&
        sqlite_api::sqlite3_get_autocommit(
            static_cast<soci::sqlite3_session_backend*>(sql.get_backend())->conn_) == 0) {
        prepared<TransactionStatements>(sql).rollback.execute(true);
    }
}

Database::Slot& Database::slotOf(soci::session& sql) {
    for (std::size_t i = 0; i < poolSize_; ++i) {
        if (&pool_->at(i) == &sql) {
            return slots_[i];
        }
    }
    throw std::logic_error("a prepared statement was asked for outside a store transaction");
}

void Database::read(const std::function<void(soci::session&)>& work) {
    run(work, 1);
}

void Database::readStatement(const std::function<void(soci::session&)>& work) {
    runOnce(work, false);
}

void Database::write(const std::function<void(soci::session&)>& work) {
    if (backend_ == Backend::Sqlite) {
        std::lock_guard lock(writeMutex_);
        run(work, kWriteAttempts);
    } else {
        run(work, kWriteAttempts);
    }
}

} // namespace mosspost::server
