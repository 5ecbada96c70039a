// The store's connections: a SOCI pool over SQLite (WAL, busy timeout) or PostgreSQL.
#pragma once

#include "PreparedStatement.h"

#include <soci/soci.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace mosspost::server {

class Database {
public:
    enum class Backend { Sqlite, Postgresql };

    // url: "sqlite:PATH" or a libpq URI "postgresql://USER@HOST:PORT/DB".
    Database(const std::string& url, std::size_t poolSize);
    // The store a URL names, before any connection is opened; throws for one it does not know.
    static Backend backendOf(const std::string& url);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Backend backend() const { return backend_; }

    // Runs work inside one transaction; an exception rolls it back. A unique key violation becomes
    // StoreConflict.
    void read(const std::function<void(soci::session&)>& work);
    // As read, but SQLite writers queue in this process instead of failing on a busy lock, and work that
    // PostgreSQL gave up to break a deadlock runs again from the start (so it must not depend on an
    // earlier run's leftovers).
    void write(const std::function<void(soci::session&)>& work);
    // Work of a single statement, run without BEGIN and COMMIT around it: one statement sees one snapshot
    // in both stores, and PostgreSQL is spared two round trips.
    void readStatement(const std::function<void(soci::session&)>& work);

    // The statement Q (a PreparedStatement built from a session) of the connection that sql, handed to
    // a read or write, belongs to; prepared on first use and kept until a store failure on it.
    template <class Q> Q& prepared(soci::session& sql) {
        auto& kept = slotOf(sql).statements[std::type_index(typeid(Q))];
        if (!kept) {
            kept = std::make_unique<Q>(sql);
        }
        return static_cast<Q&>(*kept);
    }

private:
    struct Slot {
        std::unordered_map<std::type_index, std::unique_ptr<PreparedStatement>> statements;
    };
    static constexpr int kWriteAttempts = 3;

    void openSqlite(const std::string& path);
    void openPostgresql(const std::string& uri);
    void run(const std::function<void(soci::session&)>& work, int attempts);
    void runOnce(const std::function<void(soci::session&)>& work, bool inTransaction = true);
    // One SQLite transaction through statements kept on the connection.
    void runInTransaction(soci::session& sql, const std::function<void(soci::session&)>& work);
    void endLeftTransaction(soci::session& sql);
    Slot& slotOf(soci::session& sql);

    Backend backend_ = Backend::Sqlite;
    std::size_t poolSize_;
    std::unique_ptr<soci::connection_pool> pool_;
    std::vector<Slot> slots_; // one per pooled connection, used only by the work that leased it
    std::mutex writeMutex_;
};

} // namespace mosspost::server
