#include "SessionRegistry.h"

#include <vector>

namespace mosspost::server {

std::uint64_t SessionRegistry::add(std::weak_ptr<SessionControl> session) {
    std::lock_guard lock(mutex_);
    sessions_.emplace(++next_, std::move(session));
    return next_;
}

void SessionRegistry::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    sessions_.erase(id);
}

void SessionRegistry::stopAll() {
    stopping_ = true;
    std::vector<std::shared_ptr<SessionControl>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, weak] : sessions_) {
            if (auto session = weak.lock()) {
                live.push_back(std::move(session));
            }
        }
    }
    // Outside the lock: a session may end, and deregister, while it is told to stop.
    for (const auto& session : live) {
        session->stop();
    }
}

} // namespace mosspost::server
