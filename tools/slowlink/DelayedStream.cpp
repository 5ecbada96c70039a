/*
 * Keeps one direction's bytes as a queue of chunks, each with the time it may leave, and writes
 * the due ones to a socket. push and pushEnd append at the back. flush sends from the front until
 * a chunk is not yet due, the socket would block, or it reaches the end marker and shuts down
 * writing.
 */
#include "DelayedStream.h"

#include <algorithm>
#include <cerrno>
#include <sys/socket.h>

namespace mosspost::slowlink {

void DelayedStream::push(std::string bytes, Clock::time_point due, int turn) {
    queuedBytes_ += bytes.size();
    // A shorter delay set later must not overtake earlier bytes: the queue is released in order.
    chunks_.push_back({std::move(bytes), due, 0, turn});
}

void DelayedStream::pushEnd(Clock::time_point due) {
    endQueued_ = true;
    // The end marker is a chunk with empty bytes; flush stops there and shuts down the write side.
    chunks_.push_back({std::string(), due});
}

DelayedStream::Flush DelayedStream::flush(int fd, Clock::time_point now) {
    while (!chunks_.empty() && chunks_.front().due <= now) {
        Chunk& chunk = chunks_.front();
        if (chunk.bytes.empty()) {
            ::shutdown(fd, SHUT_WR);
            chunks_.pop_front();
            return Flush::Ended;
        }
        while (chunk.sent < chunk.bytes.size()) {
            ssize_t n =
                ::send(fd, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The chunk stays at the front with its sent offset, so the next flush resumes
                // mid-chunk.
                return Flush::Blocked;
            }
            if (n < 0) {
                return Flush::Failed;
            }
            chunk.sent += static_cast<std::size_t>(n);
            queuedBytes_ -= static_cast<std::size_t>(n);
        }
        chunks_.pop_front();
    }
    return Flush::Pending;
}

std::optional<DelayedStream::Clock::time_point> DelayedStream::nextDue() const {
    if (chunks_.empty()) {
        return std::nullopt;
    }
    return chunks_.front().due;
}

int DelayedStream::dueTurn(Clock::time_point now) const {
    int turn = 0;
    // Scans only the due prefix: due chunks of turns 3, 5 and 4 give 5, and with none due the
    // result is 0.
    for (auto it = chunks_.begin(); it != chunks_.end() && it->due <= now; ++it) {
        turn = std::max(turn, it->turn);
    }
    return turn;
}

bool DelayedStream::wantsWrite(Clock::time_point now) const {
    return !chunks_.empty() && chunks_.front().due <= now;
}

} // namespace mosspost::slowlink
