// A refusal that travels to the caller as an error reply with this HTTP status.
#pragma once

#include <stdexcept>
#include <string>

namespace mosspost::server {

class ApiError : public std::runtime_error {
public:
    ApiError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

} // namespace mosspost::server
