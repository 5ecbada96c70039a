#include "RxApiRoutes.h"

#include "RxApiError.h"
#include "RxApiService.h"

namespace rotorix::web {
namespace {

using BodyOperation = std::string (*)(std::string_view);

RxRoute bodyRoute(const char* method, const char* resource, BodyOperation operation) {
    return {method, resource,
            [operation](const QueryLookup&, const std::string& body) { return operation(body); }, nullptr};
}

RxRoute payloadRoute(const char* method, const char* resource, BodyOperation operation) {
    RxRoute route = bodyRoute(method, resource, operation);
    route.quick = [](const std::string& body) { return RxApiService::isQuick(body); };
    return route;
}

std::string createKey(const QueryLookup& query, const std::string&) {
    return RxApiService::createKey(
        {query("action"), query("walzen"), query("kerben"), query("pass"), query("keytype")});
}

} // namespace

std::vector<RxRoute> rxApiRoutes() {
    return {payloadRoute("POST", "Encrypt", &RxApiService::encrypt),
            payloadRoute("POST", "Decrypt", &RxApiService::decrypt),
            bodyRoute("PUT", "Key", &RxApiService::extractKey),
            {"GET", "Key", createKey, nullptr}};
}

} // namespace rotorix::web
