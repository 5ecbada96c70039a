#include "VersionRoutes.h"

namespace mosspost::server {

void VersionRoutes::mount(Router& router, const std::string& base) {
    const Endpoint version("Version", [](const HttpRequest&) {
        return Reply{200,
                     {{"code", 200},
                      {"major", kMajor},
                      {"minor", kMinor},
                      {"release", MOSSPOST_RELEASE},
                      {"buiid", MOSSPOST_BUILD}}};
    });
    // Touches no store, so it is answered on the event loop even when every worker is busy.
    router.add("GET", base + "/Version", {version, Endpoint::kMaxBody, Route::always});
}

} // namespace mosspost::server
