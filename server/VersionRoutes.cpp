#include "VersionRoutes.h"

#include "Endpoint.h"

namespace mosspost::server {

void VersionRoutes::mount(httplib::Server& server, const std::string& base) {
    server.Get(base + "/Version", Endpoint("Version", [](const httplib::Request&) {
                   return Reply{200,
                                {{"code", 200},
                                 {"major", kMajor},
                                 {"minor", kMinor},
                                 {"release", MOSSPOST_RELEASE},
                                 {"buiid", MOSSPOST_BUILD}}};
               }));
}

} // namespace mosspost::server
