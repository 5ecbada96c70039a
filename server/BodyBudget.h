// The request-body bytes held at once, over all connections and per client address: one address cannot
// take the whole budget and so shut every other client out.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace mosspost::server {

class BodyBudget {
public:
    BodyBudget(std::size_t total, std::size_t perAddress) : total_(total), perAddress_(perAddress) {}
    BodyBudget(const BodyBudget&) = delete;
    BodyBudget& operator=(const BodyBudget&) = delete;

    // Takes n more bytes for the address; false, taking nothing, when the total or the address's share
    // would be exceeded.
    bool take(const std::string& address, std::size_t n);
    // Gives back bytes taken for the address.
    void give(const std::string& address, std::size_t n);
    std::size_t held() const;

private:
    const std::size_t total_;
    const std::size_t perAddress_;
    mutable std::mutex mutex_;
    std::size_t held_ = 0;
    std::map<std::string, std::size_t> byAddress_;
};

} // namespace mosspost::server
