// Units held at once, in all and per client address, against a cap on each: the count that both the
// connection limits and the body budget keep.
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace mosspost::server {

class AddressTally {
public:
    enum class Verdict { Taken, OverAddressShare, OverTotal };

    // perAddress 0 means no cap per address.
    AddressTally(std::size_t total, std::size_t perAddress) : total_(total), perAddress_(perAddress) {}
    AddressTally(const AddressTally&) = delete;
    AddressTally& operator=(const AddressTally&) = delete;

    // Takes n more units for the address, or nothing when the total or the address's share would be
    // exceeded (the total is judged first).
    Verdict take(const std::string& address, std::size_t n);
    // Gives back units taken for the address; never more than it holds.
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
