// One log line per request: method, path, status and time. Never a header, query, body or token.
#pragma once

#include <spdlog/logger.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace mosspost::server {

class RequestLog {
public:
    explicit RequestLog(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    // started: when the request's first byte arrived.
    void write(std::string_view method, std::string_view path, int status,
               std::chrono::steady_clock::time_point started) const;

    // Text from a request made safe for one log line: control bytes, backslashes and non-ASCII bytes
    // become \xNN, so no request can forge or colour a line.
    static std::string escaped(std::string_view text);

private:
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace mosspost::server
