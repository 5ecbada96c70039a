// Invite: POST creates an invite to a private drop, PUT accepts one with its password.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "Endpoint.h"
#include "InviteStore.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

// The body of POST Invite: the drop key to seal under the password, the role and hours it grants.
struct InviteOffer {
    std::string dropId;
    std::string pass;
    std::string comKey;
    int validHours = 0;
    int role = 0;
};

// The body of PUT Invite.
struct InviteAnswer {
    int invId = 0;
    std::string pass;
};

class InviteRoutes {
public:
    static constexpr int kMaxFailures = 5;

    InviteRoutes(const AccessGuard& guard, DropStore& drops, InviteStore& invites)
        : guard_(guard), access_(drops), invites_(invites) {}

    void mount(Router& router, const std::string& base);

    // Typed bodies, checked before any store access; a bad member is an ApiError 400 or 413.
    static InviteOffer readOffer(const std::string& body);
    static InviteAnswer readAnswer(const std::string& body);

private:
    Reply create(const HttpRequest& req);
    Reply accept(const HttpRequest& req);

    const AccessGuard& guard_;
    DropAccess access_;
    InviteStore& invites_;
};

} // namespace mosspost::server
