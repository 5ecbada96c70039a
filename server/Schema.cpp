#include "Schema.h"

#include <stdexcept>
#include <string>

namespace mosspost::server {

namespace {

// Any fixed number: the advisory lock that serialises schema changes between instances.
constexpr long long kSchemaLock = 0x4d6f7373;

} // namespace

void Schema::ensure(Database& db, int target) {
    db.write([&](soci::session& sql) {
        if (db.backend() == Database::Backend::Postgresql) {
            sql << "SELECT pg_advisory_xact_lock(" + std::to_string(kSchemaLock) + ")";
            // Every start but the first finds the tables there: that is no news worth a NOTICE line.
            sql << "SET LOCAL client_min_messages = warning";
        }
        sql << "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)";
        int version = 0;
        soci::indicator ind = soci::i_null;
        sql << "SELECT MAX(version) FROM schema_version", soci::into(version, ind);
        if (ind == soci::i_null) {
            version = 0;
        }
        if (version > kVersion) {
            throw std::runtime_error("the database has schema version " + std::to_string(version) +
                                     ", newer than this server's " + std::to_string(kVersion));
        }
        for (int step = version + 1; step <= target; ++step) {
            upgradeTo(step, sql, db.backend());
            sql << "INSERT INTO schema_version (version) VALUES (" + std::to_string(step) + ")";
        }
    });
}

void Schema::upgradeTo(int version, soci::session& sql, Database::Backend backend) {
    switch (version) {
    case 1:
        return createVersion1(sql, backend);
    case 2:
        return upgradeToVersion2(sql);
    case 3:
        return upgradeToVersion3(sql);
    case 4:
        return upgradeToVersion4(sql);
    case 5:
        // No table changes: from this version accepting an invite counts as a change of its drop, since
        // instances keep a caller's role for as long as the drop's change count stays. The number keeps
        // older servers, which do not count it, from starting on this store.
        return;
    default:
        throw std::logic_error("no schema step to version " + std::to_string(version));
    }
}

void Schema::createVersion1(soci::session& sql, Database::Backend backend) {
    // The only dialect difference: how an automatically numbered key is declared.
    const std::string serial =
        backend == Database::Backend::Sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGSERIAL PRIMARY KEY";
    sql << "CREATE TABLE clients (client_id VARCHAR(64) PRIMARY KEY, name TEXT NOT NULL, "
           "auth_key TEXT NOT NULL, created_at BIGINT NOT NULL)";
    sql << "CREATE TABLE registrations (client_id VARCHAR(64) PRIMARY KEY, name TEXT NOT NULL, "
           "reg_key TEXT NOT NULL, challenge TEXT, created_at BIGINT NOT NULL)";
    sql << "CREATE TABLE login_questions (client_id VARCHAR(64) PRIMARY KEY, answer_hash CHAR(64) NOT NULL, "
           "created_at BIGINT NOT NULL)";
    sql << "CREATE TABLE tokens (token_hash CHAR(64) PRIMARY KEY, client_id VARCHAR(64) NOT NULL, "
           "expires_at BIGINT NOT NULL)";
    sql << "CREATE INDEX tokens_expiry ON tokens (expires_at)";
    sql << "CREATE TABLE drops (drop_no " + serial +
               ", drop_id VARCHAR(64) NOT NULL UNIQUE, alias TEXT NOT NULL, alias_folded TEXT NOT NULL, "
               "type INTEGER NOT NULL, ttl_days INTEGER NOT NULL, max_msg INTEGER NOT NULL, "
               "created_at BIGINT NOT NULL)";
    sql << "CREATE INDEX drops_by_type ON drops (type, drop_no)";
    sql << "CREATE TABLE memberships (drop_id VARCHAR(64) NOT NULL, client_id VARCHAR(64) NOT NULL, "
           "role INTEGER NOT NULL, PRIMARY KEY (drop_id, client_id))";
    sql << "CREATE TABLE messages (msg_id " + serial +
               ", drop_id VARCHAR(64) NOT NULL, author TEXT NOT NULL, body TEXT NOT NULL, "
               "blob_type TEXT NOT NULL, msg_blob TEXT NOT NULL, created_at BIGINT NOT NULL)";
    sql << "CREATE INDEX messages_by_drop ON messages (drop_id, msg_id)";
    sql << "CREATE INDEX messages_by_age ON messages (created_at)";
    sql << "CREATE TABLE invites (inv_id BIGINT PRIMARY KEY, drop_id VARCHAR(64) NOT NULL, role INTEGER NOT "
           "NULL, "
           "valid_until BIGINT NOT NULL, salt TEXT NOT NULL, nonce TEXT NOT NULL, sealed_key TEXT NOT NULL, "
           "failures INTEGER NOT NULL, used INTEGER NOT NULL, created_at BIGINT NOT NULL)";
    sql << "CREATE INDEX invites_by_drop ON invites (drop_id)";
}

void Schema::upgradeToVersion2(soci::session& sql) {
    // Drop ids are GUIDs, which ignore case; twins from older servers must be settled by hand.
    std::string twin;
    sql << "SELECT MIN(drop_id) FROM drops GROUP BY LOWER(drop_id) HAVING COUNT(*) > 1", soci::into(twin);
    if (sql.got_data()) {
        throw std::runtime_error("the store holds drops whose ids differ only in case (one is " + twin +
                                 "); remove or rename all but one of them before starting this server");
    }
    sql << "CREATE UNIQUE INDEX drops_by_folded_id ON drops (LOWER(drop_id))";
    // Several open questions per client, each in a slot of its own; the cipher is kept to hand it out again.
    sql << "DROP TABLE login_questions";
    sql << "CREATE TABLE login_questions (client_id VARCHAR(64) NOT NULL, slot INTEGER NOT NULL, "
           "answer_hash CHAR(64) NOT NULL, cipher TEXT NOT NULL, created_at BIGINT NOT NULL, "
           "PRIMARY KEY (client_id, slot))";
    sql << "CREATE INDEX login_questions_by_age ON login_questions (created_at)";
    sql << "CREATE INDEX registrations_by_age ON registrations (created_at)";
    sql << "CREATE TABLE rate_limits (bucket VARCHAR(128) PRIMARY KEY, window_start BIGINT NOT NULL, "
           "hits INTEGER NOT NULL)";
    sql << "CREATE TABLE sweep_leases (name VARCHAR(32) PRIMARY KEY, busy_until BIGINT NOT NULL)";
}

void Schema::upgradeToVersion3(soci::session& sql) {
    // Counts every change to a drop's messages, so that any instance can tell whether a page of them it
    // keeps still holds. Drops of an older store start at 0: pages are only ever kept by running servers.
    sql << "ALTER TABLE drops ADD COLUMN changes BIGINT NOT NULL DEFAULT 0";
}

void Schema::upgradeToVersion4(soci::session& sql) {
    // A drop's latest message time in one probe. Without it the newest-first index of all messages was
    // walked back through every drop's later messages to find this drop's newest: a read of a quiet drop
    // cost as much as everything posted anywhere since.
    sql << "CREATE INDEX messages_by_drop_age ON messages (drop_id, created_at)";
}

} // namespace mosspost::server
