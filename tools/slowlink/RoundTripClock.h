// Counts the round trips a client waits for across all connections of a proxy: bytes from a client start
// the turn after the latest one whose reply the proxy has handed to a client, and a reply belongs to the
// turn of the last client bytes on its connection. Requests sent together share a turn; a request sent
// after a reply came starts the next one. Without timing, it counts what a delayed link makes slow.
#pragma once

#include <atomic>

namespace mosspost::slowlink {

class RoundTripClock {
public:
    int nextTurn() const { return delivered_.load() + 1; }
    // Only the proxy's thread moves the clock; any thread may read it.
    void replyDelivered(int turn) {
        if (turn > delivered_.load()) {
            delivered_ = turn;
        }
    }
    // Round trips completed since the proxy started.
    int completed() const { return delivered_.load(); }

private:
    std::atomic<int> delivered_{0};
};

} // namespace mosspost::slowlink
