/*
 * Fixed-window rate limiting over the rate_limits table, one row per bucket, each change made
 * through the Database's write callback.
 */
#include "RateLimiter.h"

namespace mosspost::server {

using soci::into;
using soci::use;

bool RateLimiter::admit(const std::string& key, int limit, std::int64_t window, std::int64_t now) {
    // Rounded down to the window's start: now 125 with window 60 gives 120.
    const std::int64_t start = now - now % window;
    bool admitted = false;
    db_.write([&](soci::session& sql) {
        // A request beyond the limit changes no row: a flood of refused requests costs the store no write.
        int hits = 0;
        // A new bucket starts at 1 and a row from an older window is reset to 1; within the same
        // window the row counts up only while hits < limit, otherwise the WHERE skips the update
        // and nothing is returned.
        soci::statement counting =
            (sql.prepare
                 << "INSERT INTO rate_limits (bucket, window_start, hits) VALUES (:b, :w, 1) "
                    "ON CONFLICT (bucket) DO UPDATE SET hits = CASE WHEN rate_limits.window_start = "
                    "excluded.window_start THEN rate_limits.hits + 1 ELSE 1 END, "
                    "window_start = excluded.window_start "
                    "WHERE rate_limits.window_start <> excluded.window_start OR rate_limits.hits < :l "
                    "RETURNING hits",
             use(key, "b"), use(start, "w"), use(limit, "l"), into(hits));
        counting.execute(true);
        // With limit 3, the first three requests of a window return hits 1, 2, 3 and are admitted;
        // the fourth returns no row and is refused.
        admitted = counting.got_data() && hits <= limit;
    });
    return admitted;
}

void RateLimiter::purge(std::int64_t before) {
    db_.write([&](soci::session& sql) {
        // Rows whose window began before the given moment are deleted; the next request for such a
        // bucket starts a new row at 1.
        sql << "DELETE FROM rate_limits WHERE window_start < :t", use(before, "t");
    });
}

} // namespace mosspost::server
