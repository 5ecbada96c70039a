/*
 * Builds the four routes over RxApiService and records, for each, how a host should schedule it.
 * The two payload routes share one WorkspacePool, take a workspace per request and ask for the
 * parser's padding behind the body. The two key routes ask for no padding and are never quick.
 */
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

// Opening a protected key is nothing but its key derivation.
RxRoute keyRoute(const char* method, BodyOperation operation) {
    // PUT Key is marked as deriving a key for every request, without reading the body.
    return {
        method,  "Key", [operation](const QueryLookup&, const std::string& body) { return operation(body); },
        nullptr, 0,     [](const QueryLookup&, const std::string&) { return true; }};
}

// Encrypt and Decrypt carry payloads of up to megabytes; they work in kept workspaces.
RxRoute payloadRoute(const char* method, const char* resource, PayloadOperation operation,
                     const std::shared_ptr<WorkspacePool>& workspaces) {
    return {method,
            resource,
            [operation, workspaces](const QueryLookup&, const std::string& body) {
                // The lease is held for the whole operation, which parses into and reads and
                // writes the workspace's buffers.
                const WorkspacePool::Lease workspace = WorkspacePool::take(workspaces);
                return operation(body, *workspace);
            },
            [](const std::string& body) { return RxApiService::isQuick(body); },
            RequestBody::kPadding,
            [](const QueryLookup&, const std::string& body) { return RxApiService::mayOpenKey(body); }};
}

// GET Key reads its whole request from the query and ignores the body; its route counts it as a
// derivation only when a pass is given, since only then is the new key sealed.
std::string createKey(const QueryLookup& query, const std::string&) {
    return RxApiService::createKey(
        {query("action"), query("walzen"), query("kerben"), query("pass"), query("keytype")});
}

} // namespace

std::vector<RxRoute> rxApiRoutes() {
    const auto workspaces = std::make_shared<WorkspacePool>();
    return {payloadRoute("POST", "Encrypt", &RxApiService::encrypt, workspaces),
            payloadRoute("POST", "Decrypt", &RxApiService::decrypt, workspaces),
            keyRoute("PUT", &RxApiService::extractKey),
            {"GET", "Key", createKey, nullptr, 0,
             [](const QueryLookup& query, const std::string&) { return !query("pass").empty(); }}};
}

} // namespace rotorix::web
