/*
 * Keeps one row per lease name in sweep_leases with the time until which it is busy; acquire takes
 * the lease with a conditional update, and release frees it only while the row still holds this
 * holder's time.
 */
#include "SweepLease.h"

namespace mosspost::server {

using soci::use;

bool SweepLease::acquire(std::int64_t now) {
    const std::int64_t until = now + hold_;
    bool acquired = false;
    db_.write([&](soci::session& sql) {
        const std::int64_t free = 0;
        // Adding a row that exists is a no-op; the conditional update below then decides.
        sql << "INSERT INTO sweep_leases (name, busy_until) VALUES (:n, :f) ON CONFLICT (name) DO NOTHING",
            use(name_, "n"), use(free, "f");
        // Matches only a free or expired lease: with hold 60 and now 1000 the row becomes 1060,
        // and another instance calling at 1030 changes no row.
        soci::statement take = (sql.prepare << "UPDATE sweep_leases SET busy_until = :u "
                                               "WHERE name = :n AND busy_until <= :now",
                                use(until, "u"), use(name_, "n"), use(now, "now"));
        take.execute(true);
        acquired = take.get_affected_rows() == 1;
    });
    if (acquired) {
        heldUntil_ = until;
    }
    return acquired;
}

void SweepLease::release() {
    if (heldUntil_ == 0) {
        return;
    }
    const std::int64_t free = 0;
    db_.write([&](soci::session& sql) {
        // Matching busy_until against our own time leaves untouched a lease that another instance
        // took after ours ran out.
        sql << "UPDATE sweep_leases SET busy_until = :f WHERE name = :n AND busy_until = :u", use(free, "f"),
            use(name_, "n"), use(heldUntil_, "u");
    });
    heldUntil_ = 0;
}

} // namespace mosspost::server
