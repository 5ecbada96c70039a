// Invite: POST creates an invite to a private drop, PUT accepts one with its password.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "Endpoint.h"
#include "InviteStore.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

class InviteRoutes {
public:
    static constexpr int kMaxFailures = 5;

    InviteRoutes(const AccessGuard& guard, DropStore& drops, InviteStore& invites)
        : guard_(guard), access_(drops), invites_(invites) {}

    void mount(Router& router, const std::string& base);

private:
    Reply create(const HttpRequest& req);
    Reply accept(const HttpRequest& req);

    const AccessGuard& guard_;
    DropAccess access_;
    InviteStore& invites_;
};

} // namespace mosspost::server
