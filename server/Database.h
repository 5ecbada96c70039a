// The store's connections: a SOCI pool over SQLite (WAL, busy timeout) or PostgreSQL.
#pragma once

#include <soci/soci.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace mosspost::server {

class Database {
public:
    enum class Backend { Sqlite, Postgresql };

    // url: "sqlite:PATH" or a libpq URI "postgresql://USER@HOST:PORT/DB".
    Database(const std::string& url, std::size_t poolSize);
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

private:
    static constexpr int kWriteAttempts = 3;

    void openSqlite(const std::string& path);
    void openPostgresql(const std::string& uri);
    void run(const std::function<void(soci::session&)>& work, int attempts);

    Backend backend_ = Backend::Sqlite;
    std::size_t poolSize_;
    std::unique_ptr<soci::connection_pool> pool_;
    std::mutex writeMutex_;
};

} // namespace mosspost::server
