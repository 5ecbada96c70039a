// The request-body bytes held at once, over all connections and per client address: one address cannot
// take the whole budget and so shut every other client out.
#pragma once

#include "AddressTally.h"

#include <cstddef>
#include <string>

namespace mosspost::server {

class BodyBudget {
public:
    BodyBudget(std::size_t total, std::size_t perAddress) : tally_(total, perAddress) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // Takes n more bytes for the address; false, taking nothing, when the total or the address's share
    // would be exceeded.
    bool take(const std::string& address, std::size_t n);
    // Gives back bytes taken for the address.
    void give(const std::string& address, std::size_t n);
    std::size_t held() const;

private:
    AddressTally tally_;
};

} // namespace mosspost::server
