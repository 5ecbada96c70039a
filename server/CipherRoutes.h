// The cipher service's routes (/rxAPI) mounted on this server's router, through the same funnel.
#pragma once

#include "Router.h"

#include <string>

namespace mosspost::server {

class CipherRoutes {
public:
    void mount(Router& router, const std::string& base);
};

} // namespace mosspost::server
