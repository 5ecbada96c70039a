#include "RequestLog.h"

#include <chrono>

namespace mosspost::server {

namespace {

// httplib answers a request on one worker thread, so the start time can wait there.
thread_local std::chrono::steady_clock::time_point requestStart;

} // namespace

void RequestLog::markStart() {
    requestStart = std::chrono::steady_clock::now();
}

void RequestLog::write(const httplib::Request& req, const httplib::Response& res) {
    const auto elapsed =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart);
    logger_->info("{} {} {} {:.2f}ms", req.method, req.path, res.status, elapsed.count());
}

} // namespace mosspost::server
