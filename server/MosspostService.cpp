#include "MosspostService.h"

namespace mosspost::server {

namespace {

// Expired invites still answer "expired" for a month before they are forgotten.
constexpr std::int64_t kInviteMemory = 30 * 86400;

} // namespace

MosspostService::MosspostService(Database& db, std::int64_t tokenLifetime)
    : clients_(db), tokens_(db, tokenLifetime), drops_(db), messages_(db), invites_(db),
      handshakes_(clients_, tokens_), guard_(tokens_), handshakeRoutes_(handshakes_),
      dropRoutes_(guard_, drops_, messages_), messageRoutes_(guard_, drops_, messages_),
      inviteRoutes_(guard_, drops_, invites_), searchRoutes_(guard_, drops_) {}

void MosspostService::mount(Router& router) {
    versionRoutes_.mount(router, kBase);
    handshakeRoutes_.mount(router, kBase);
    dropRoutes_.mount(router, kBase);
    messageRoutes_.mount(router, kBase);
    inviteRoutes_.mount(router, kBase);
    searchRoutes_.mount(router, kBase);
}

void MosspostService::purge(std::int64_t now) {
    messages_.purgeExpired(now);
    tokens_.purge(now);
    clients_.purge(now - Handshakes::kRegistrationLifetime, now - Handshakes::kQuestionLifetime);
    invites_.purge(now - kInviteMemory);
}

} // namespace mosspost::server
