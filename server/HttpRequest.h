// One request as the routes see it: method, decoded path and query, headers, body and the peer address.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mosspost::server {

class HttpRequest {
public:
    using Fields = std::vector<std::pair<std::string, std::string>>;

    std::string method;
    std::string path; // percent-decoded, without the query
    Fields query;     // decoded, in the order sent
    Fields headers;
    std::string body;
    std::string peer;   // the connection's IP address
    std::string client; // what the per-address rules key by: the peer, or whom a trusted proxy names

    // Splits a request target into the decoded path and query.
    void setTarget(std::string_view target);

    bool hasParam(std::string_view name) const;
    // The first value of a query parameter, or "" when it is missing.
    std::string param(std::string_view name) const;
    // Header names compare without regard to case.
    bool hasHeader(std::string_view name) const;
    std::string header(std::string_view name) const;
};

} // namespace mosspost::server
