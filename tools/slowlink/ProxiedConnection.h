// One client connection and its connection to the target, each direction delayed by its own DelayedStream.
#pragma once

#include "DelayedStream.h"
#include "RequestHeadCounter.h"
#include "RoundTripClock.h"
#include "UniqueFd.h"

#include <optional>
#include <poll.h>

namespace mosspost::slowlink {

class ProxiedConnection {
public:
    using Clock = DelayedStream::Clock;

    // server is a non-blocking socket whose connect may still be in progress; the clock is the proxy's,
    // shared by its connections, and outlives this one.
    ProxiedConnection(UniqueFd client, UniqueFd server, RoundTripClock& clock);

    // Fills two poll entries: the client's, then the server's.
    void prepare(pollfd* fds) const;
    // Reads what arrived, writes what fell due; returns how many request heads the client completed.
    int service(const pollfd* fds, Clock::time_point now, Clock::duration delay);

    bool finished() const { return failed_ || (client_.writeEnded && server_.writeEnded); }
    std::optional<Clock::time_point> nextDue() const;

private:
    struct Side {
        UniqueFd fd;
        bool readOpen = true;
        bool writeEnded = false;
        DelayedStream outgoing; // bytes on their way to this side
    };

    void checkConnected(short revents);
    int receive(Side& from, Side& to, Clock::time_point due);
    void send(Side& to, Clock::time_point now);
    short events(const Side& side, const Side& peer) const;

    Side client_;
    Side server_;
    RequestHeadCounter heads_;
    RoundTripClock& clock_;
    int requestTurn_ = 0; // of the client's latest bytes
    bool connected_ = false;
    bool failed_ = false;
};

} // namespace mosspost::slowlink
