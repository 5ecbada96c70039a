/*
 * Keeps, under one mutex, a running total of the units held and a count per address, so that take
 * can judge both caps and give can undo it. An address leaves the map once its count reaches zero.
 */
#include "AddressTally.h"

#include <algorithm>

namespace mosspost::server {

AddressTally::Verdict AddressTally::take(const std::string& address, std::size_t n) {
    std::lock_guard lock(mutex_);
    // The total is judged first: with total 10 and 8 held, n = 3 is OverTotal whatever the address
    // holds.
    if (held_ + n > total_) {
        return Verdict::OverTotal;
    }
    const auto at = byAddress_.find(address);
    const std::size_t mine = at == byAddress_.end() ? 0 : at->second;
    if (perAddress_ != 0 && mine + n > perAddress_) {
        return Verdict::OverAddressShare;
    }
    held_ += n;
    byAddress_[address] = mine + n;
    return Verdict::Taken;
}

void AddressTally::give(const std::string& address, std::size_t n) {
    if (n == 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    const auto at = byAddress_.find(address);
    if (at == byAddress_.end()) {
        return;
    }
    // Clamped so that giving back more than was taken cannot wrap either unsigned counter below
    // zero.
    const std::size_t given = std::min(n, at->second);
    at->second -= given;
    held_ -= std::min(given, held_);
    if (at->second == 0) {
        byAddress_.erase(at);
    }
}

std::size_t AddressTally::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

} // namespace mosspost::server
