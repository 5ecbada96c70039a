// Requests counted per key in fixed windows, kept in the store so that every server instance shares them.
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

class RateLimiter {
public:
    explicit RateLimiter(Database& db) : db_(db) {}

    // Counts one request for the key in the window of `window` seconds that holds `now`; false when it is
    // beyond the first `limit` of that window.
    bool admit(const std::string& key, int limit, std::int64_t window, std::int64_t now);
    // Forgets windows that began before the given moment.
    void purge(std::int64_t before);

private:
    Database& db_;
};

} // namespace mosspost::server
