// A write refused by a unique key of the store: the record exists already, answered 409 on every store.
#pragma once

#include "ApiError.h"

#include <string>

namespace mosspost::server {

class StoreConflict : public ApiError {
public:
    explicit StoreConflict(const std::string& reason) : ApiError(409, reason) {}
};

} // namespace mosspost::server
