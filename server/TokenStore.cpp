#include "TokenStore.h"

#include "Digest.h"
#include "SecureRandom.h"
#include "Utf8Text.h"
#include "WallClock.h"

namespace mosspost::server {

using soci::into;
using soci::use;

std::string TokenStore::issue(const std::string& clientId) {
    const std::string token = SecureRandom::hex(32);
    const std::string hash = Digest::sha256Hex(token);
    const std::int64_t expires = WallClock::now() + lifetime_;
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO tokens (token_hash, client_id, expires_at) VALUES (:h, :c, :e)", use(hash, "h"),
            use(clientId, "c"), use(expires, "e");
    });
    return token;
}

bool TokenStore::accepts(const std::string& clientId, const std::string& token) {
    if (clientId.empty() || token.empty() || !Utf8Text::isStorable(clientId)) {
        return false;
    }
    const std::string hash = Digest::sha256Hex(token);
    const std::int64_t now = WallClock::now();
    int found = 0;
    db_.read([&](soci::session& sql) {
        sql << "SELECT COUNT(*) FROM tokens WHERE token_hash = :h AND client_id = :c AND expires_at > :n",
            use(hash, "h"), use(clientId, "c"), use(now, "n"), into(found);
    });
    return found > 0;
}

void TokenStore::purge(std::int64_t now) {
    db_.write([&](soci::session& sql) { sql << "DELETE FROM tokens WHERE expires_at <= :n", use(now, "n"); });
}

} // namespace mosspost::server
