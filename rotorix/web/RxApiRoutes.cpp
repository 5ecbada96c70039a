#include "RxApiRoutes.h"

#include "RequestBody.h"
#include "RxApiError.h"
#include "RxApiService.h"
#include "WorkspacePool.h"

#include <memory>

namespace rotorix::web {
namespace {

using BodyOperation = std::string (*)(std::string_view);
using PayloadOperation = std::string (*)(const std::string&, Workspace&);

RxRoute bodyRoute(const char* method, const char* resource, BodyOperation operation) {
    return {method, resource,
            [operation](const QueryLookup&, const std::string& body) { return operation(body); }, nullptr};
}

// Encrypt and Decrypt carry payloads of up to megabytes; they work in kept workspaces.
RxRoute payloadRoute(const char* method, const char* resource, PayloadOperation operation,
                     const std::shared_ptr<WorkspacePool>& workspaces) {
    return {method, resource,
            [operation, workspaces](const QueryLookup&, const std::string& body) {
                const WorkspacePool::Lease workspace = WorkspacePool::take(workspaces);
                return operation(body, *workspace);
            },
            [](const std::string& body) { return RxApiService::isQuick(body); }, RequestBody::kPadding};
}

std::string createKey(const QueryLookup& query, const std::string&) {
    return RxApiService::createKey(
        {query("action"), query("walzen"), query("kerben"), query("pass"), query("keytype")});
}

} // namespace

std::vector<RxRoute> rxApiRoutes() {
    const auto workspaces = std::make_shared<WorkspacePool>();
    return {payloadRoute("POST", "Encrypt", &RxApiService::encrypt, workspaces),
            payloadRoute("POST", "Decrypt", &RxApiService::decrypt, workspaces),
            bodyRoute("PUT", "Key", &RxApiService::extractKey),
            {"GET", "Key", createKey, nullptr}};
}

} // namespace rotorix::web
