// The "client_id" + "dsToken" check in front of every drop, message, invite and search request.
#pragma once

#include "TokenStore.h"

#include <httplib.h>

#include <string>

namespace mosspost::server {

class AccessGuard {
public:
    explicit AccessGuard(TokenStore& tokens) : tokens_(tokens) {}

    // The caller's client id; ApiError 401 unless the token is valid for it.
    std::string clientOf(const httplib::Request& req) const;

private:
    TokenStore& tokens_;
};

} // namespace mosspost::server
