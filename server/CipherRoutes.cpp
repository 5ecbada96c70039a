/*
 * Mounts each cipher-service route on this server's router. Each handler gets a lookup over the
 * request's params and its raw body, and an RxApiError it throws becomes an ApiError with the same
 * status and text. The optional key-derivation and on-loop tests are wrapped the same way, and
 * every mounted route takes the cipher service's own body limit.
 */
#include "CipherRoutes.h"

#include "ApiError.h"
#include "RxApiError.h"
#include "RxApiRoutes.h"

namespace mosspost::server {

void CipherRoutes::mount(Router& router, const std::string& base) {
    for (const auto& route : rotorix::web::rxApiRoutes()) {
        // The handler is captured by value, so the endpoint keeps its own copy apart from the
        // route list.
        const Endpoint endpoint(route.resource, [handle = route.handle](const HttpRequest& req) {
            const rotorix::web::QueryLookup query = [&req](const std::string& name) {
                return req.param(name);
            };
            try {
                Reply reply;
                reply.text = handle(query, req.body);
                return reply;
            } catch (const rotorix::web::RxApiError& e) {
                throw ApiError(e.status(), e.what());
            }
        });
        // The cipher service's body limit replaces the server's usual one for these routes.
        Route mounted{endpoint, rotorix::web::kMaxBodySize};
        mounted.bodyPadding = route.bodyPadding;
        if (route.derivesKey) {
            mounted.derivesKey = [derives = route.derivesKey](const HttpRequest& req) {
                return derives([&req](const std::string& name) { return req.param(name); }, req.body);
            };
        }
        if (route.quick) {
            // A wake-up of a worker and of the loop again costs more than a small cipher call itself.
            mounted.onLoop = [quick = route.quick](const HttpRequest& req) { return quick(req.body); };
        }
        router.add(route.method, base + "/" + route.resource, std::move(mounted));
    }
}

} // namespace mosspost::server
