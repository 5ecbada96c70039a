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
    // The stored form of the request's token, for a caller that checks it in a statement of its own;
    // ApiError 401 for a token that cannot be valid.
    static std::string tokenHashOf(const HttpRequest& req);
    [[noreturn]] static void refuse();

private:
    TokenStore& tokens_;
};

} // namespace mosspost::server
