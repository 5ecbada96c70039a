// Server time: epoch seconds in the store, local wall-clock text on the wire.
#pragma once

#include "rules/Limits.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

class WallClock {
public:
    static constexpr std::int64_t kDay = rules::kSecondsPerDay;

    static std::int64_t now();
    // "yyyy-MM-dd" and "hh:mm:ss" (24-hour clock) in the server's local time zone.
    static std::string localDate(std::int64_t epochSeconds);
    static std::string localTime(std::int64_t epochSeconds);
    // Both at once, from one time-zone conversion.
    struct Stamp {
        std::string date;
        std::string time;
    };
    static Stamp localStamp(std::int64_t epochSeconds);
};

} // namespace mosspost::server
