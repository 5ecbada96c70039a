// The remote cipher service as a table of routes, free of any HTTP library: POST Encrypt, POST Decrypt,
// GET Key (create), PUT Key (open a protected key). The host reads requests and sends the replies.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rotorix::web {

// Larger request bodies are refused with 413 by the host, while they are read.
constexpr std::size_t kMaxBodySize = 8 * 1024 * 1024;

// A decoded query parameter by name, or "" when the request has none.
using QueryLookup = std::function<std::string(const std::string& name)>;

struct RxRoute {
    std::string method;   // "GET", "POST" or "PUT"
    std::string resource; // mounted as PREFIX/resource
    // The reply body of a request, as JSON text (large payloads are written straight into it); refusals
    // are thrown as RxApiError. Keeps no key and logs nothing.
    std::function<std::string(const QueryLookup& query, const std::string& body)> handle;
    // True when the request's work is small and bounded, so that a host may answer it on its event loop
    // rather than on a worker thread. Unset: never.
    std::function<bool(const std::string& body)> quick;
    // Spare bytes the handler wants behind the body it is given: with them its JSON reader reads a large
    // body where it lies instead of copying it first. A host that reads the body itself reserves them.
    std::size_t bodyPadding = 0;
    // True when the request may stretch a pass phrase into a key (PBKDF2): a fixed, large cost anyone
    // can ask for, which a host runs apart from its other work and rations per client. Unset: never.
    std::function<bool(const QueryLookup& query, const std::string& body)> derivesKey;
};

std::vector<RxRoute> rxApiRoutes();

} // namespace rotorix::web
