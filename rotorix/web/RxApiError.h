// A refused request: the HTTP status and the reason given to the caller in "errorMsg".
#pragma once

#include <stdexcept>
#include <string>

namespace rotorix::web {

class RxApiError : public std::runtime_error {
public:
    RxApiError(int status, const std::string& reason) : std::runtime_error(reason), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

} // namespace rotorix::web
