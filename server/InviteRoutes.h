// Invite: POST creates an invite to a private drop, PUT accepts one with its password.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "Endpoint.h"
#include "InviteStore.h"

#include <httplib.h>

#include <string>

namespace mosspost::server {

class InviteRoutes {
public:
    static constexpr int kMaxFailures = 5;

    InviteRoutes(const AccessGuard& guard, DropStore& drops, InviteStore& invites)
        : guard_(guard), access_(drops), invites_(invites) {}

    void mount(httplib::Server& server, const std::string& base);

private:
    Reply create(const httplib::Request& req);
    Reply accept(const httplib::Request& req);

    const AccessGuard& guard_;
    DropAccess access_;
    InviteStore& invites_;
};

} // namespace mosspost::server
