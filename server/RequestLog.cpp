/*
 * Turns a request into one log line: write() cuts the method and path to fixed lengths, passes
 * each through escaped(), and adds the status and the milliseconds since the request started.
 */
#include "RequestLog.h"

#include <cstdio>

namespace mosspost::server {

void RequestLog::write(std::string_view method, std::string_view path, int status,
                       std::chrono::steady_clock::time_point started) const {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);
    // A path is bounded by the request head only; a log line needs less.
    constexpr std::size_t kMaxLogged = 1024;
    // The cut comes before escaping, so a line can still pass 1024 bytes when escapes grow single
    // bytes to four.
    const std::string shown = escaped(path.substr(0, kMaxLogged)) + (path.size() > kMaxLogged ? "..." : "");
    logger_->info("{} {} {} {:.2f}ms", escaped(method.substr(0, 32)), shown, status, elapsed.count());
}

std::string RequestLog::escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A backslash is escaped too, so a literal \x41 in a request logs as \x5Cx41 and never
        // passes for an escape.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace mosspost::server
