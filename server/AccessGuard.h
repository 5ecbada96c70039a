// The "client_id" + "dsToken" check in front of every drop, message, invite and search request.
#pragma once

#include "HttpRequest.h"
#include "TokenStore.h"

#include <string>

namespace mosspost::server {

class AccessGuard {
public:
    explicit AccessGuard(TokenStore& tokens) : tokens_(tokens) {}

    // The caller's client id; ApiError 401 unless the token is valid for it.
    std::string clientOf(const HttpRequest& req) const;
    // As clientOf, inside the caller's store transaction.
    std::string clientOf(soci::session& sql, const HttpRequest& req) const;

private:
    TokenStore& tokens_;
};

} // namespace mosspost::server
