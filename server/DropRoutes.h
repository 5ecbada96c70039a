// Drop: POST creates, GET reads with the newest messages, DELETE checks or deletes.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "Endpoint.h"
#include "MessageStore.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

class DropRoutes {
public:
    DropRoutes(const AccessGuard& guard, DropStore& drops, MessageStore& messages)
        : guard_(guard), drops_(drops), access_(drops), messages_(messages) {}

    void mount(Router& router, const std::string& base);

private:
    Reply create(const HttpRequest& req);
    Reply read(const HttpRequest& req);
    Reply act(const HttpRequest& req);

    const AccessGuard& guard_;
    DropStore& drops_;
    DropAccess access_;
    MessageStore& messages_;
};

} // namespace mosspost::server
