// A named lease in the store: the instance holding it does a piece of shared upkeep, the others skip it.
#pragma once

#include "Database.h"

#include <cstdint>
#include <string>

namespace mosspost::server {

class SweepLease {
public:
    // `hold` bounds how long an instance that died while holding the lease keeps the others out.
    SweepLease(Database& db, std::string name, std::int64_t hold)
        : db_(db), name_(std::move(name)), hold_(hold) {}

    // True when this caller now holds the lease; false while another holder's lease runs.
    bool acquire(std::int64_t now);
    // Gives the lease up, unless it ran out and someone else took it meanwhile.
    void release();

private:
    Database& db_;
    std::string name_;
    std::int64_t hold_;
    std::int64_t heldUntil_ = 0;
};

} // namespace mosspost::server
