/*
 * Wraps a route's work so that every outcome becomes an HTTP reply. finish either sends the work's
 * prewritten text or dumps its JSON body, and it maps each kind of exception to a status with a
 * {code, message, errorMsg} body. An ApiError carries its own status and an optional Retry-After.
 * Malformed JSON gives 400, store failures and other exceptions are logged with the escaped method
 * and path and answered 500, and memory exhaustion gives 507.
 */
#include "Endpoint.h"

#include "ApiError.h"
#include "RequestLog.h"

#include <soci/soci.h>
#include <spdlog/spdlog.h>

#include <new>

namespace mosspost::server {

// The -1 indent gives compact JSON, ensure_ascii false keeps non-ASCII text as UTF-8, and replace
// substitutes invalid bytes instead of throwing.
HttpReply Endpoint::json(int status, const nlohmann::json& body) {
    // Stored texts are valid UTF-8, but a reply must never fail on a stray byte.
    return {status, {}, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

HttpReply Endpoint::error(int status, const std::string& resource, const std::string& reason) {
    return json(status, {{"code", status}, {"message", resource}, {"errorMsg", reason}});
}

// "/api/Drop" gives "Drop", and a path with no slash is returned whole.
std::string Endpoint::resourceOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

HttpReply Endpoint::operator()(const HttpRequest& req) const {
    return finish(req, [&] { return work_(req); });
}

HttpReply Endpoint::finish(const HttpRequest& req, const std::function<Reply()>& work) const {
    try {
        Reply reply = work();
        if (!reply.text.empty()) {
            return {reply.status, {}, std::move(reply.text)};
        }
        return json(reply.status, reply.body);
    } catch (const ApiError& e) {
        HttpReply reply = error(e.status(), resource_, e.what());
        if (e.retryAfter() > 0) {
            reply.headers.emplace_back("Retry-After", std::to_string(e.retryAfter()));
        }
        return reply;
    } catch (const nlohmann::json::exception&) {
        return error(400, resource_, "the request body does not have the expected form");
    } catch (const soci::soci_error& e) {
        spdlog::error("{} {}: store failure: {}", RequestLog::escaped(req.method),
                      RequestLog::escaped(req.path), RequestLog::escaped(e.get_error_message()));
        return error(500, resource_, "internal error");
    } catch (const std::bad_alloc&) {
        spdlog::error("{} {}: out of memory", RequestLog::escaped(req.method), RequestLog::escaped(req.path));
        return error(507, resource_, "not enough memory for this request");
    } catch (const std::exception& e) {
        spdlog::error("{} {}: {}", RequestLog::escaped(req.method), RequestLog::escaped(req.path),
                      RequestLog::escaped(e.what()));
        return error(500, resource_, "internal error");
    }
}

} // namespace mosspost::server
