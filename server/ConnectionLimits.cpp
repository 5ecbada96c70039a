#include "ConnectionLimits.h"

#include <utility>

namespace mosspost::server {

ConnectionLimits::Ticket::Ticket(Ticket&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), address_(std::move(other.address_)) {}

ConnectionLimits::Ticket& ConnectionLimits::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        if (limits_ != nullptr) {
            limits_->release(address_);
        }
        limits_ = std::exchange(other.limits_, nullptr);
        address_ = std::move(other.address_);
    }
    return *this;
}

ConnectionLimits::Ticket::~Ticket() {
    if (limits_ != nullptr) {
        limits_->release(address_);
    }
}

ConnectionLimits::Verdict ConnectionLimits::admit(const std::string& address, Ticket& ticket) {
    {
        std::lock_guard lock(mutex_);
        if (open_ >= total_) {
            return Verdict::TooMany;
        }
        auto& mine = byAddress_[address];
        if (perAddress_ != 0 && mine >= perAddress_) {
            return Verdict::TooManyFromAddress;
        }
        ++mine;
        ++open_;
    }
    ticket = Ticket(this, address);
    return Verdict::Admitted;
}

std::size_t ConnectionLimits::open() const {
    std::lock_guard lock(mutex_);
    return open_;
}

void ConnectionLimits::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    --open_;
    const auto at = byAddress_.find(address);
    if (at != byAddress_.end() && --at->second == 0) {
        byAddress_.erase(at);
    }
}

} // namespace mosspost::server
