// GET Version: the API version the client checks before anything else.
#pragma once

#include "Router.h"

#include <string>

namespace mosspost::server {

class VersionRoutes {
public:
    static constexpr int kMajor = 0;
    static constexpr int kMinor = 4;

    void mount(Router& router, const std::string& base);
};

} // namespace mosspost::server
