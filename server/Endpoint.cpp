#include "Endpoint.h"

#include "ApiError.h"

#include <soci/soci.h>
#include <spdlog/spdlog.h>

namespace mosspost::server {

void Endpoint::sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    // Stored texts are valid UTF-8, but a reply must never fail on a stray byte.
    res.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void Endpoint::sendError(httplib::Response& res, int status, const std::string& resource,
                         const std::string& reason) {
    sendJson(res, status, {{"code", status}, {"message", resource}, {"errorMsg", reason}});
}

void Endpoint::operator()(const httplib::Request& req, httplib::Response& res) const {
    try {
        if (req.body.size() > kMaxBody) {
            throw ApiError(413, "the request body is larger than 1 MiB");
        }
        const Reply reply = work_(req);
        sendJson(res, reply.status, reply.body);
    } catch (const ApiError& e) {
        sendError(res, e.status(), resource_, e.what());
    } catch (const nlohmann::json::exception&) {
        sendError(res, 400, resource_, "the request body does not have the expected form");
    } catch (const soci::soci_error& e) {
        spdlog::error("{} {}: store failure: {}", req.method, req.path, e.get_error_message());
        sendError(res, 500, resource_, "internal error");
    } catch (const std::exception& e) {
        spdlog::error("{} {}: {}", req.method, req.path, e.what());
        sendError(res, 500, resource_, "internal error");
    }
}

} // namespace mosspost::server
