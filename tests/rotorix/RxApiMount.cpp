/*
 * Registers every route from web::rxApiRoutes on an httplib server under a prefix. Each handler
 * passes the route's handle a query lookup and the raw body. Success answers 200 with the
 * handler's text as JSON. An RxApiError becomes its own status, and any other exception becomes a
 * 500; both are sent as a JSON object whose message names the route's resource.
 */
#include "RxApiMount.h"

#include "RxApiError.h"
#include "RxApiRoutes.h"

#include <nlohmann/json.hpp>

namespace rotorix::test {

namespace {

void sendJson(httplib::Response& res, int status, const nlohmann::json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void answer(const web::RxRoute& route, const httplib::Request& req, httplib::Response& res) {
    const web::QueryLookup query = [&req](const std::string& name) {
        return req.get_param_value(name.c_str());
    };
    try {
        res.status = 200;
        res.set_content(route.handle(query, req.body), "application/json");
    } catch (const web::RxApiError& e) {
        sendJson(res, e.status(),
                 {{"code", e.status()}, {"message", route.resource}, {"errorMsg", e.what()}});
    } catch (const std::exception&) {
        sendJson(res, 500, {{"code", 500}, {"message", route.resource}, {"errorMsg", "internal error"}});
    }
}

} // namespace

void mountRxApi(httplib::Server& server, const std::string& prefix) {
    server.set_payload_max_length(web::kMaxBodySize);
    for (const auto& route : web::rxApiRoutes()) {
        const auto handler = [route](const httplib::Request& req, httplib::Response& res) {
            answer(route, req, res);
        };
        const std::string path = prefix + "/" + route.resource;
        if (route.method == "GET") {
            server.Get(path, handler);
        } else if (route.method == "POST") {
            server.Post(path, handler);
        } else {
            server.Put(path, handler);
        }
    }
}

} // namespace rotorix::test
