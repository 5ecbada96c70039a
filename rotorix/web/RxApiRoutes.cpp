#include "RxApiRoutes.h"

#include "RxApiError.h"
#include "RxApiService.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace rotorix::web {
namespace {

using nlohmann::json;

// An oversized body is still drained up to this much so that the client reads our 413;
// beyond it the connection is dropped.
constexpr std::size_t kDrainLimit = 4 * kMaxBodySize;

void sendJson(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& res, const std::string& resource, int status, const std::string& reason) {
    sendJson(res, status, {{"code", status}, {"message", resource}, {"errorMsg", reason}});
}

std::string readBody(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) {
    if (req.is_multipart_form_data()) {
        res.set_header("Connection", "close");
        throw RxApiError(415, "request body must be JSON");
    }
    std::string body;
    std::size_t received = 0;
    const bool complete = reader([&](const char* data, std::size_t length) {
        received += length;
        if (received <= kMaxBodySize) {
            body.append(data, length);
        }
        return received <= kDrainLimit;
    });
    if (received > kMaxBodySize || res.status == 413) {
        res.set_header("Connection", "close");
        throw RxApiError(413, "request body larger than " + std::to_string(kMaxBodySize) + " bytes");
    }
    if (!complete) {
        res.set_header("Connection", "close");
        throw RxApiError(400, "incomplete request body");
    }
    return body;
}

json parseBody(const std::string& body) {
    try {
        return json::parse(body);
    } catch (const json::exception&) {
        // Not only syntax: a number beyond the double range (1e999) is refused while parsing too.
        throw RxApiError(400, "request body is not valid JSON");
    }
}

// Every refusal becomes a JSON error reply; nothing about keys or payloads is logged.
void answer(httplib::Response& res, const std::string& resource, const std::function<json()>& work) {
    try {
        sendJson(res, 200, work());
    } catch (const RxApiError& e) {
        sendError(res, resource, e.status(), e.what());
    } catch (const std::bad_alloc&) {
        sendError(res, resource, 507, "not enough memory for this request");
    } catch (const std::exception&) {
        sendError(res, resource, 500, "internal error");
    }
}

using BodyOperation = json (*)(const json&);

httplib::Server::HandlerWithContentReader bodyRoute(const std::string& resource, BodyOperation operation) {
    return [resource, operation](const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& reader) {
        answer(res, resource, [&] { return operation(parseBody(readBody(req, res, reader))); });
    };
}

void createKeyRoute(const httplib::Request& req, httplib::Response& res) {
    answer(res, "Key", [&] {
        return RxApiService::createKey({req.get_param_value("action"), req.get_param_value("walzen"),
                                        req.get_param_value("kerben"), req.get_param_value("pass"),
                                        req.get_param_value("keytype")});
    });
}

} // namespace

void mountRxApi(httplib::Server& server, const std::string& prefix) {
    server.Post(prefix + "/Encrypt", bodyRoute("Encrypt", &RxApiService::encrypt));
    server.Post(prefix + "/Decrypt", bodyRoute("Decrypt", &RxApiService::decrypt));
    server.Put(prefix + "/Key", bodyRoute("Key", &RxApiService::extractKey));
    server.Get(prefix + "/Key", createKeyRoute);
}

} // namespace rotorix::web
