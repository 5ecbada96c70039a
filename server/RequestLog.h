// One log line per request: method, path, status and time. Never a header, query, body or token.
#pragma once

#include <httplib.h>
#include <spdlog/logger.h>

#include <memory>

namespace mosspost::server {

class RequestLog {
public:
    explicit RequestLog(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

    // Called when a request starts being routed, on the thread that will answer it.
    void markStart();
    void write(const httplib::Request& req, const httplib::Response& res);

private:
    std::shared_ptr<spdlog::logger> logger_;
};

} // namespace mosspost::server
