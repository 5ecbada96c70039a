#include "RxApiRoutes.h"

#include "RxApiError.h"
#include "RxApiService.h"

namespace rotorix::web {
namespace {

using nlohmann::json;

json parseBody(const std::string& body) {
    try {
        return json::parse(body);
    } catch (const json::exception&) {
        // Not only syntax: a number beyond the double range (1e999) is refused while parsing too.
        throw RxApiError(400, "request body is not valid JSON");
    }
}

using BodyOperation = json (*)(const json&);

RxRoute bodyRoute(const char* method, const char* resource, BodyOperation operation) {
    return {method, resource,
            [operation](const QueryLookup&, const std::string& body) { return operation(parseBody(body)); }};
}

json createKey(const QueryLookup& query, const std::string&) {
    return RxApiService::createKey(
        {query("action"), query("walzen"), query("kerben"), query("pass"), query("keytype")});
}

} // namespace

std::vector<RxRoute> rxApiRoutes() {
    return {bodyRoute("POST", "Encrypt", &RxApiService::encrypt),
            bodyRoute("POST", "Decrypt", &RxApiService::decrypt),
            bodyRoute("PUT", "Key", &RxApiService::extractKey),
            {"GET", "Key", createKey}};
}

} // namespace rotorix::web
