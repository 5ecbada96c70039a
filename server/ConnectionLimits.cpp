/*
 * Admits a connection by taking one place from the tally, counted both in total and for its
 * address, and hands back a move-only ticket that returns the place when destroyed or overwritten.
 * Moving a ticket nulls the source's pointer, so only the last holder gives the place back.
 */
#include "ConnectionLimits.h"

#include <utility>

namespace mosspost::server {

ConnectionLimits::Ticket::Ticket(Ticket&& other) noexcept
    : limits_(std::exchange(other.limits_, nullptr)), address_(std::move(other.address_)) {}

ConnectionLimits::Ticket& ConnectionLimits::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        // A ticket that already held a place returns it before taking over the other's, so
        // assigning into a used ticket does not keep a place taken.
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
    switch (tally_.take(address, 1)) {
    case AddressTally::Verdict::OverTotal:
        return Verdict::TooMany;
    case AddressTally::Verdict::OverAddressShare:
        return Verdict::TooManyFromAddress;
    case AddressTally::Verdict::Taken:
        break;
    }
    // Built only after the tally took the place; on a refusal the ticket is left as it was.
    ticket = Ticket(this, address);
    return Verdict::Admitted;
}

std::size_t ConnectionLimits::open() const {
    return tally_.held();
}

void ConnectionLimits::release(const std::string& address) {
    tally_.give(address, 1);
}

} // namespace mosspost::server
