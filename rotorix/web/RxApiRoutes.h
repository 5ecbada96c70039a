// The remote cipher service: POST Encrypt, POST Decrypt, GET Key (create), PUT Key (open a protected key).
#pragma once

#include <cstddef>
#include <string>

namespace httplib {
class Server;
}

namespace rotorix::web {

// Larger request bodies are refused with 413.
constexpr std::size_t kMaxBodySize = 8 * 1024 * 1024;

// Registers the routes under prefix on the server. Keeps no key and logs nothing.
void mountRxApi(httplib::Server& server, const std::string& prefix = "/rxAPI");

} // namespace rotorix::web
