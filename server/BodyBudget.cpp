#include "BodyBudget.h"

namespace mosspost::server {

bool BodyBudget::take(const std::string& address, std::size_t n) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = byAddress_[address];
    if (held_ + n > total_ || mine + n > perAddress_) {
        if (mine == 0) {
            byAddress_.erase(address);
        }
        return false;
    }
    held_ += n;
    mine += n;
    return true;
}

void BodyBudget::give(const std::string& address, std::size_t n) {
    if (n == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end()) {
        return;
    }
    it->second -= std::min(n, it->second);
    held_ -= std::min(n, held_);
    if (it->second == 0) {
        byAddress_.erase(it);
    }
}

std::size_t BodyBudget::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace mosspost::server
