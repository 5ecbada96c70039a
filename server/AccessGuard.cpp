#include "AccessGuard.h"

#include "ApiError.h"

namespace mosspost::server {

namespace {

void refuse() {
    throw ApiError(401, "missing, unknown or expired login token");
}

} // namespace

std::string AccessGuard::clientOf(const HttpRequest& req) const {
    std::string clientId = req.header("client_id");
    if (!tokens_.accepts(clientId, req.header("dsToken"))) {
        refuse();
    }
    return clientId;
}

std::string AccessGuard::clientOf(soci::session& sql, const HttpRequest& req) const {
    std::string clientId = req.header("client_id");
    if (!tokens_.accepts(sql, clientId, req.header("dsToken"))) {
        refuse();
    }
    return clientId;
}

} // namespace mosspost::server
