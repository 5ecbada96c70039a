// PUT Message: posts a message into a drop when the caller's role allows it.
#pragma once

#include "AccessGuard.h"
#include "DropAccess.h"
#include "Endpoint.h"
#include "MessageStore.h"
#include "Router.h"

#include <string>

namespace mosspost::server {

class MessageRoutes {
public:
    MessageRoutes(const AccessGuard& guard, DropStore& drops, MessageStore& messages)
        : guard_(guard), access_(drops), messages_(messages) {}

    void mount(Router& router, const std::string& base);

    // The typed body of PUT Message (no id, no time yet); a bad member is an ApiError 400 or 413.
    static MessageRecord readMessage(const std::string& body);

private:
    Reply post(const HttpRequest& req);

    const AccessGuard& guard_;
    DropAccess access_;
    MessageStore& messages_;
};

} // namespace mosspost::server
