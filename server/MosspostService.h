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
#include "RateLimiter.h"
#include "Router.h"
#include "SearchRoutes.h"
#include "ServerOptions.h"
#include "SweepLease.h"
#include "TokenStore.h"
#include "VersionRoutes.h"

#include <cstdint>

namespace mosspost::server {

class MosspostService {
public:
    static constexpr const char* kBase = "/MosspostAPI";

    MosspostService(Database& db, const ServerOptions& options);

    void mount(Router& router);
    // GET Drop asks the store through the pool's pipelined connections (PostgreSQL).
    void readDropsThrough(PgReadPool& pool) { dropRoutes_.readThrough(pool); }
    // Forgets what has expired: messages past their drop's ttl, tokens, handshakes, old invites, rate
    // counts. Instances on one store take turns; one that finds another sweeping skips the round.
    void purge(std::int64_t now);

private:
    ClientStore clients_;
    TokenStore tokens_;
    DropStore drops_;
    MessageStore messages_;
    InviteStore invites_;
    RateLimiter limiter_;
    SweepLease sweepLease_;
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
