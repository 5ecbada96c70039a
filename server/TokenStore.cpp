/*
 * Issues login tokens and checks them against the tokens table, which holds only each token's
 * SHA-256 hash with its client and expiry; lookupHash decides which inputs reach the table, and
 * purge removes expired rows.
 */
#include "TokenStore.h"

#include "Digest.h"
#include "SecureRandom.h"
#include "Utf8Text.h"
#include "WallClock.h"

namespace mosspost::server {

using soci::into;
using soci::use;

namespace {

// The fields are bound to the statement by reference, so accepts runs it with whatever the caller
// has just assigned.
struct TokenQuery : PreparedStatement {
    std::string hash;
    std::string clientId;
    std::int64_t now = 0;
    int found = 0;
    soci::statement st;

    explicit TokenQuery(soci::session& sql)
        : st((sql.prepare << "SELECT COUNT(*) FROM tokens WHERE token_hash = :h AND client_id = :c "
                             "AND expires_at > :n",
              use(hash, "h"), use(clientId, "c"), use(now, "n"), into(found))) {}

    bool accepts() {
        // Reset so that a run yielding no row cannot leave an earlier count behind.
        found = 0;
        return runForRow(st) && found > 0;
    }
};

} // namespace

std::string TokenStore::issue(const std::string& clientId) {
    const std::string token = SecureRandom::hex(32);
    const std::string hash = Digest::sha256Hex(token);
    const std::int64_t expires = WallClock::now() + lifetime_;
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO tokens (token_hash, client_id, expires_at) VALUES (:h, :c, :e)", use(hash, "h"),
            use(clientId, "c"), use(expires, "e");
    });
    // The plain token is returned here once; only its hash is stored.
    return token;
}

std::string TokenStore::lookupHash(const std::string& clientId, const std::string& token) {
    // Inputs that cannot match a stored row give an empty hash, which accepts refuses without
    // querying.
    if (clientId.empty() || token.empty() || !Utf8Text::isStorable(clientId)) {
        return {};
    }
    return Digest::sha256Hex(token);
}

bool TokenStore::accepts(const std::string& clientId, const std::string& token) {
    const std::string hash = lookupHash(clientId, token);
    if (hash.empty()) {
        return false;
    }
    bool ok = false;
    db_.read([&](soci::session& sql) {
        auto& query = db_.prepared<TokenQuery>(sql);
        query.hash = hash;
        query.clientId = clientId;
        query.now = WallClock::now();
        ok = query.accepts();
    });
    return ok;
}

void TokenStore::purge(std::int64_t now) {
    // Uses <= where accepts uses >, so a token whose expiry equals now is both refused and
    // removed.
    db_.write([&](soci::session& sql) { sql << "DELETE FROM tokens WHERE expires_at <= :n", use(now, "n"); });
}

} // namespace mosspost::server
