// A refusal that travels to the caller as an error reply with this HTTP status.
#pragma once

#include <stdexcept>
#include <string>

namespace mosspost::server {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& reason, int retryAfterSeconds = 0)
        : std::runtime_error(reason), status_(status), retryAfter_(retryAfterSeconds) {}
    int status() const { return status_; }
    // For a refusal that passes with time (429): the seconds to wait, sent as Retry-After; 0 for none.
    int retryAfter() const { return retryAfter_; }

private:
    int status_;
    int retryAfter_;
};

} // namespace mosspost::server
