#include "RateLimiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

namespace mosspost::server {

using soci::into;
using soci::use;

bool RateLimiter::admit(const std::string& key, int limit, std::int64_t window, std::int64_t now) {
    const std::int64_t start = now - now % window;
    int hits = 0;
    db_.write([&](soci::session& sql) {
        sql << "INSERT INTO rate_limits (bucket, window_start, hits) VALUES (:b, :w, 1) "
               "ON CONFLICT (bucket) DO UPDATE SET hits = CASE WHEN rate_limits.window_start = "
               "excluded.window_start THEN rate_limits.hits + 1 ELSE 1 END, "
               "window_start = excluded.window_start RETURNING hits",
            use(key, "b"), use(start, "w"), into(hits);
    });
    return hits <= limit;
}

void RateLimiter::purge(std::int64_t before) {
    db_.write([&](soci::session& sql) {
        sql << "DELETE FROM rate_limits WHERE window_start < :t", use(before, "t");
    });
}

std::string RateLimiter::networkOf(const std::string& address) {
    std::array<unsigned char, 16> bytes{};
    if (inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1) {
        return address;
    }
    const bool mappedV4 =
        std::all_of(bytes.begin(), bytes.begin() + 10, [](unsigned char b) { return b == 0; }) &&
        bytes[10] == 0xff && bytes[11] == 0xff;
    if (mappedV4) {
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, bytes.data() + 12, text, sizeof text);
        return text;
    }
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
    return std::string(text) + "/64";
}

} // namespace mosspost::server
