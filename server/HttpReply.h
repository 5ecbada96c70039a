// One reply as the HTTP layer sends it: status, extra headers and a JSON body text.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mosspost::server {

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers; // besides Content-Type and Content-Length
    std::string body;                                         // always JSON
};

} // namespace mosspost::server
