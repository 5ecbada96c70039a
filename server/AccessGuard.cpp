#include "AccessGuard.h"

#include "ApiError.h"

namespace mosspost::server {

std::string AccessGuard::clientOf(const HttpRequest& req) const {
    const std::string clientId = req.header("client_id");
    const std::string token = req.header("dsToken");
    if (!tokens_.accepts(clientId, token)) {
        throw ApiError(401, "missing, unknown or expired login token");
    }
    return clientId;
}

} // namespace mosspost::server
