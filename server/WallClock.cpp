#include "WallClock.h"

#include <chrono>
#include <ctime>
#include <stdexcept>

namespace mosspost::server {

namespace {

std::tm localParts(std::int64_t epochSeconds) {
    const auto t = static_cast<std::time_t>(epochSeconds);
    std::tm parts{};
    if (localtime_r(&t, &parts) == nullptr) {
        throw std::runtime_error("cannot convert a time stamp to local time");
    }
    return parts;
}

std::string format(const std::tm& parts, const char* pattern) {
    char buf[32];
    const auto n = std::strftime(buf, sizeof buf, pattern, &parts);
    return std::string(buf, n);
}

} // namespace

std::int64_t WallClock::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string WallClock::localDate(std::int64_t epochSeconds) {
    return format(localParts(epochSeconds), "%Y-%m-%d");
}

std::string WallClock::localTime(std::int64_t epochSeconds) {
    return format(localParts(epochSeconds), "%H:%M:%S");
}

WallClock::Stamp WallClock::localStamp(std::int64_t epochSeconds) {
    const std::tm parts = localParts(epochSeconds);
    return {format(parts, "%Y-%m-%d"), format(parts, "%H:%M:%S")};
}

} // namespace mosspost::server
