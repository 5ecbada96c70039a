/*
 * Turns the client_id and dsToken headers into the caller's identity or a 401 ApiError; both
 * checks end in refuse when they fail.
 */
#include "AccessGuard.h"

#include "ApiError.h"

namespace mosspost::server {

void AccessGuard::refuse() {
    throw ApiError(401, "missing, unknown or expired login token");
}

std::string AccessGuard::clientOf(const HttpRequest& req) const {
    std::string clientId = req.header("client_id");
    if (!tokens_.accepts(clientId, req.header("dsToken"))) {
        refuse();
    }
    return clientId;
}

std::string AccessGuard::tokenHashOf(const HttpRequest& req) {
    // An empty hash is how the store marks a token that cannot be valid; whether the token is
    // actually stored is left to the caller's own statement.
    std::string hash = TokenStore::lookupHash(req.header("client_id"), req.header("dsToken"));
    if (hash.empty()) {
        refuse();
    }
    return hash;
}

} // namespace mosspost::server
