// One direction of a proxied connection: bytes and the end of stream, each released a fixed time after
// arrival.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

namespace mosspost::slowlink {

class DelayedStream {
public:
    using Clock = std::chrono::steady_clock;

    enum class Flush { Pending, Blocked, Ended, Failed };

    // turn: the round trip the bytes belong to (see RoundTripClock); 0 when none.
    void push(std::string bytes, Clock::time_point due, int turn = 0);
    void pushEnd(Clock::time_point due);

    // Writes every chunk that is due to fd; Ended once the end of stream has been passed on (shutdown).
    Flush flush(int fd, Clock::time_point now);

    // When the next chunk falls due, if any is waiting.
    std::optional<Clock::time_point> nextDue() const;
    bool wantsWrite(Clock::time_point now) const;
    std::size_t queuedBytes() const { return queuedBytes_; }
    // The latest turn of the bytes due for writing at now.
    int dueTurn(Clock::time_point now) const;
    bool endQueued() const { return endQueued_; }

private:
    struct Chunk {
        std::string bytes; // empty: the end of stream
        Clock::time_point due;
        std::size_t sent = 0;
        int turn = 0;
    };

    std::deque<Chunk> chunks_;
    std::size_t queuedBytes_ = 0;
    bool endQueued_ = false;
};

} // namespace mosspost::slowlink
