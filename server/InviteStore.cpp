/*
 * Keeps invites in the invites table, each step inside one database write: create stores a row
 * under an unused random number, countTry charges a password try against an open invite and
 * returns its sealed key, and redeem uses the invite up and grants membership. A caller runs
 * countTry before judging the password and redeem only after the password proved right, since
 * redeem gives the counted try back by lowering failures. purge removes rows by expiry alone.
 */
#include "InviteStore.h"

#include "SecureRandom.h"

#include <stdexcept>

namespace mosspost::server {

using soci::into;
using soci::use;

std::int32_t InviteStore::create(const InviteRecord& invite, std::int64_t now) {
    std::int32_t id = 0;
    const int zero = 0;
    db_.write([&](soci::session& sql) {
        // Set again inside the body so that a run of it never starts from a number left by an
        // earlier run.
        id = 0;
        // An id of 0 stands for none found yet, so the loop stops at the first free candidate or
        // after 16 taken ones.
        for (int attempt = 0; attempt < 16 && id == 0; ++attempt) {
            const std::int32_t candidate = SecureRandom::positive31();
            int taken = 0;
            sql << "SELECT COUNT(*) FROM invites WHERE inv_id = :i", use(candidate, "i"), into(taken);
            if (taken == 0) {
                id = candidate;
            }
        }
        if (id == 0) {
            throw std::runtime_error("no free invite number found");
        }
        // The row starts unused with no failures; salt, nonce and box go in as the Base64 texts of
        // the seal.
        sql << "INSERT INTO invites (inv_id, drop_id, role, valid_until, salt, nonce, sealed_key, failures, "
               "used, "
               "created_at) VALUES (:i, :d, :r, :v, :s, :n, :k, :f, :u, :at)",
            use(id, "i"), use(invite.dropId, "d"), use(invite.role, "r"), use(invite.validUntil, "v"),
            use(invite.sealedKey.salt, "s"), use(invite.sealedKey.nonce, "n"), use(invite.sealedKey.box, "k"),
            use(zero, "f"), use(zero, "u"), use(now, "at");
    });
    return id;
}

InviteTry InviteStore::countTry(std::int32_t invId, int maxTries, std::int64_t now) {
    InviteTry out;
    db_.write([&](soci::session& sql) {
        out = InviteTry{};
        InviteRecord& r = out.invite;
        // One statement both checks that the invite is open and counts the try, so two concurrent
        // tries cannot both slip under the cap. RETURNING yields the row after counting: with
        // maxTries 5 and failures 4, the row matches, comes back with 5, and the next try matches
        // nothing.
        sql << "UPDATE invites SET failures = failures + 1 "
               "WHERE inv_id = :i AND used = 0 AND failures < :mt AND valid_until > :n "
               "RETURNING inv_id, drop_id, role, valid_until, salt, nonce, sealed_key, failures",
            use(invId, "i"), use(maxTries, "mt"), use(now, "n"), into(r.invId), into(r.dropId), into(r.role),
            into(r.validUntil), into(r.sealedKey.salt), into(r.sealedKey.nonce), into(r.sealedKey.box),
            into(r.failures);
        if (sql.got_data()) {
            out.outcome = InviteTry::Outcome::Counted;
            return;
        }
        // Nothing was counted, so read the row again to tell why. Only failures is filled in; the
        // other invite fields stay empty.
        int used = 0;
        sql << "SELECT used, failures FROM invites WHERE inv_id = :i", use(invId, "i"), into(used),
            into(r.failures);
        if (!sql.got_data()) {
            out.outcome = InviteTry::Outcome::Unknown;
        } else if (used != 0) {
            out.outcome = InviteTry::Outcome::Used;
        } else if (r.failures >= maxTries) {
            out.outcome = InviteTry::Outcome::Revoked;
        } else {
            out.outcome = InviteTry::Outcome::Expired;
        }
    });
    return out;
}

bool InviteStore::redeem(std::int32_t invId, const std::string& clientId, std::int64_t now) {
    bool redeemed = false;
    db_.write([&](soci::session& sql) {
        redeemed = false;
        // Claims the invite only while it is still unused and unexpired, so of two concurrent
        // redeems only one changes the row. failures - 1 takes back the try that countTry counted
        // for this right password.
        soci::statement claim = (sql.prepare << "UPDATE invites SET used = 1, failures = failures - 1 "
                                                "WHERE inv_id = :i AND used = 0 AND valid_until > :n",
                                 use(invId, "i"), use(now, "n"));
        claim.execute(true);
        // A row count other than 1 means the invite was used or had expired since the counted try.
        if (claim.get_affected_rows() != 1) {
            return;
        }
        std::string dropId;
        int role = 0;
        sql << "SELECT drop_id, role FROM invites WHERE inv_id = :i", use(invId, "i"), into(dropId),
            into(role);
        // A client who is already a member keeps the larger role number. For example, an existing
        // role of 2 and an invite role of 1 leave the member at 2.
        sql << "INSERT INTO memberships (drop_id, client_id, role) VALUES (:d, :c, :r) "
               "ON CONFLICT (drop_id, client_id) DO UPDATE SET role = "
               "CASE WHEN memberships.role < excluded.role THEN excluded.role ELSE memberships.role END",
            use(dropId, "d"), use(clientId, "c"), use(role, "r");
        // A member's role is part of what a drop's change count vouches for (ReaderCache).
        sql << "UPDATE drops SET changes = changes + 1 WHERE drop_id = :d", use(dropId, "d");
        redeemed = true;
    });
    return redeemed;
}

void InviteStore::purge(std::int64_t expiredBefore) {
    db_.write([&](soci::session& sql) {
        // Deletes by valid_until alone, whether the invite was used or not.
        sql << "DELETE FROM invites WHERE valid_until < :t", use(expiredBefore, "t");
    });
}

} // namespace mosspost::server
