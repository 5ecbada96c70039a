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

// value as count decimal digits, leading zeros kept.
void putDigits(char* at, int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// A page of messages formats two of these per message: written digit by digit rather than through
// strftime, which parses its pattern each time. Years of other than four digits go through strftime,
// which writes them unpadded.
std::string dateText(const std::tm& parts) {
    const int year = parts.tm_year + 1900;
    if (year < 1000 || year > 9999) {
        return format(parts, "%Y-%m-%d");
    }
    char text[] = "yyyy-mm-dd";
    putDigits(text, year, 4);
    putDigits(text + 5, parts.tm_mon + 1, 2);
    putDigits(text + 8, parts.tm_mday, 2);
    return {text, sizeof text - 1};
}

std::string timeText(const std::tm& parts) {
    char text[] = "hh:mm:ss";
    putDigits(text, parts.tm_hour, 2);
    putDigits(text + 3, parts.tm_min, 2);
    putDigits(text + 6, parts.tm_sec, 2);
    return {text, sizeof text - 1};
}

} // namespace

std::int64_t WallClock::now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string WallClock::localDate(std::int64_t epochSeconds) {
    return dateText(localParts(epochSeconds));
}

std::string WallClock::localTime(std::int64_t epochSeconds) {
    return timeText(localParts(epochSeconds));
}

WallClock::Stamp WallClock::localStamp(std::int64_t epochSeconds) {
    const std::tm parts = localParts(epochSeconds);
    return {dateText(parts), timeText(parts)};
}

} // namespace mosspost::server
