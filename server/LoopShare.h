// Short store reads may run on the event loop's own threads, one fewer at a time than there are loop
// threads: the loop always keeps a thread for its sockets, so a slow query cannot stall it, and a read
// that gets a turn saves the hand-over to a worker and back, which costs more than the read itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace mosspost::server {

class LoopShare {
public:
    // A loop thread's permission to run one read itself; false when none was free.
    class Turn {
    public:
        explicit Turn(LoopShare* share) : share_(share) {}
        Turn(Turn&& other) noexcept : share_(std::exchange(other.share_, nullptr)) {}
        ~Turn();
        Turn& operator=(Turn&&) = delete;
        explicit operator bool() const { return share_ != nullptr; }

    private:
        LoopShare* share_;
    };

    // Before the loop threads start; with one loop thread no read ever runs on it.
    void setLoopThreads(std::size_t threads) { turns_ = threads > 1 ? threads - 1 : 0; }
    Turn tryTake();

private:
    std::size_t turns_ = 0;
    std::atomic<std::size_t> taken_{0};
};

} // namespace mosspost::server
