#include "MosspostService.h"

#include "WallClock.h"

#include <spdlog/spdlog.h>

namespace mosspost::server {

namespace {

// Expired invites still answer "expired" for a month before they are forgotten.
constexpr std::int64_t kInviteMemory = 30 * WallClock::kDay;
// Longer than any sweep takes; only an instance that died while sweeping holds the others off this long.
constexpr std::int64_t kSweepHold = 15 * 60;

// Gives the sweep lease back however the sweep ends.
class LeaseHold {
public:
    explicit LeaseHold(SweepLease& lease) : lease_(lease) {}
    ~LeaseHold() {
        try {
            lease_.release();
        } catch (const std::exception& e) {
            spdlog::error("giving the sweep lease back failed (it runs out by itself): {}", e.what());
        }
    }
    LeaseHold(const LeaseHold&) = delete;
    LeaseHold& operator=(const LeaseHold&) = delete;

private:
    SweepLease& lease_;
};

} // namespace

MosspostService::MosspostService(Database& db, const ServerOptions& options)
    : clients_(db), tokens_(db, options.tokenLifetime), drops_(db), messages_(db), invites_(db), limiter_(db),
      sweepLease_(db, "expired", kSweepHold),
      handshakes_(clients_, tokens_, limiter_, options.registrationsPerMinute), guard_(tokens_),
      handshakeRoutes_(handshakes_),
      dropRoutes_(db, guard_, drops_, static_cast<std::size_t>(options.pageCacheMib) << 20),
      messageRoutes_(guard_, drops_, messages_), inviteRoutes_(guard_, drops_, invites_),
      searchRoutes_(guard_, drops_) {}

void MosspostService::mount(Router& router) {
    versionRoutes_.mount(router, kBase);
    handshakeRoutes_.mount(router, kBase);
    dropRoutes_.mount(router, kBase);
    messageRoutes_.mount(router, kBase);
    inviteRoutes_.mount(router, kBase);
    searchRoutes_.mount(router, kBase);
}

void MosspostService::purge(std::int64_t now) {
    if (!sweepLease_.acquire(now)) {
        return;
    }
    const LeaseHold hold(sweepLease_);
    messages_.purgeExpired(now);
    tokens_.purge(now);
    clients_.purge(now - Handshakes::kRegistrationLifetime, now - Handshakes::kQuestionLifetime);
    invites_.purge(now - kInviteMemory);
    limiter_.purge(now - Handshakes::kRegistrationWindow);
}

} // namespace mosspost::server
