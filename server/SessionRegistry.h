// The open connections, so that a stop can reach each of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace mosspost::server {

// What the registry can ask of a connection.
class SessionControl {
public:
    virtual ~SessionControl() = default;
    // Thread-safe: idle connections close, busy ones close after their reply.
    virtual void stop() = 0;
};

class SessionRegistry {
public:
    std::uint64_t add(std::weak_ptr<SessionControl> session);
    void remove(std::uint64_t id);
    // Marks the registry stopping and stops every registered session.
    void stopAll();
    bool stopping() const { return stopping_; }

private:
    std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::weak_ptr<SessionControl>> sessions_;
    std::atomic<bool> stopping_{false};
};

} // namespace mosspost::server
