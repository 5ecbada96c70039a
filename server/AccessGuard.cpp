#include "AccessGuard.h"

#include "ApiError.h"

namespace mosspost::server {

std::string AccessGuard::clientOf(const httplib::Request& req) const {
    const std::string clientId = req.get_header_value("client_id");
    const std::string token = req.get_header_value("dsToken");
    if (!tokens_.accepts(clientId, token)) {
        throw ApiError(401, "missing, unknown or expired login token");
    }
    return clientId;
}

} // namespace mosspost::server
