// The Mosspost resources under one base path, with the stores behind them.
#pragma once

#include "AccessGuard.h"
#include "ClientStore.h"
#include "Database.h"
#include "DropRoutes.h"
#include "DropStore.h"
#include "HandshakeRoutes.h"
#include "Handshakes.h"
#include "InviteRoutes.h"
#include "InviteStore.h"
#include "MessageRoutes.h"
#include "MessageStore.h"
#include "Router.h"
#include "SearchRoutes.h"
#include "TokenStore.h"
#include "VersionRoutes.h"

#include <cstdint>

namespace mosspost::server {

class MosspostService {
public:
    static constexpr const char* kBase = "/MosspostAPI";

    MosspostService(Database& db, std::int64_t tokenLifetime);

    void mount(Router& router);
    // Forgets what has expired: messages past their drop's ttl, tokens, handshakes, old invites.
    void purge(std::int64_t now);

private:
    ClientStore clients_;
    TokenStore tokens_;
    DropStore drops_;
    MessageStore messages_;
    InviteStore invites_;
    Handshakes handshakes_;
    AccessGuard guard_;
    VersionRoutes versionRoutes_;
    HandshakeRoutes handshakeRoutes_;
    DropRoutes dropRoutes_;
    MessageRoutes messageRoutes_;
    InviteRoutes inviteRoutes_;
    SearchRoutes searchRoutes_;
};

} // namespace mosspost::server
