// The messages the server acknowledged, per drop, checked against what the store holds at the end.
#pragma once

#include "Database.h"

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace mosspost::loadtest {

class MessageLedger {
public:
    // Each drop keeps its newest maxMsg messages; older ones are trimmed by design.
    explicit MessageLedger(std::size_t maxMsg) : maxMsg_(maxMsg) {}

    void acknowledged(const std::string& dropId, long long msgId);
    std::size_t total() const;
    // Acknowledged messages that should still be stored but are not.
    std::size_t missing(server::Database& db) const;

private:
    std::size_t maxMsg_;
    mutable std::mutex mutex_;
    std::size_t total_ = 0;
    std::map<std::string, std::deque<long long>> newest_;
};

} // namespace mosspost::loadtest
