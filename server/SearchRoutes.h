// GET DropSearch: public bulletins and displays whose alias holds the search text.
#pragma once

#include "AccessGuard.h"
#include "DropStore.h"
#include "Endpoint.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

class SearchRoutes {
public:
    SearchRoutes(const AccessGuard& guard, DropStore& drops) : guard_(guard), drops_(drops) {}

    void mount(Router& router, const std::string& base);

private:
    Reply search(const HttpRequest& req);

    const AccessGuard& guard_;
    DropStore& drops_;
};

} // namespace mosspost::server
