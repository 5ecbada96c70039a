#include "KeyWorkPool.h"

#include <spdlog/spdlog.h>

#include <sys/resource.h>
#include <unistd.h>

namespace mosspost::server {

namespace {

// Derivations yield the CPU to the loop and the store workers: they are the work that can wait.
constexpr int kNiceness = 10;

bool yieldToOtherWork() {
    if (::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNiceness) != 0) {
        spdlog::warn("cannot lower the priority of key derivations");
    }
    return true;
}

} // namespace

KeyWorkPool::Verdict KeyWorkPool::tryPost(const std::string& address, std::function<Then()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!busy_.insert(address).second) {
            return Verdict::AddressBusy;
        }
    }
    // Ends the address's turn once, when the job has run or, unqueued, when it is dropped.
    class Turn {
    public:
        Turn(KeyWorkPool& pool, std::string address) : pool_(pool), address_(std::move(address)) {}
        ~Turn() { end(); }
        void end() {
            if (!ended_) {
                ended_ = true;
                pool_.release(address_);
            }
        }

    private:
        KeyWorkPool& pool_; // its workers run every job before it goes
        std::string address_;
        bool ended_ = false;
    };
    auto turn = std::make_shared<Turn>(*this, address);
    const bool queued = workers_.tryPost([turn, job = std::move(job)] {
        static thread_local const bool lowered = yieldToOtherWork();
        (void)lowered;
        const Then then = job();
        turn->end();
        if (then) {
            then();
        }
    });
    return queued ? Verdict::Queued : Verdict::Full;
}

void KeyWorkPool::release(const std::string& address) {
    std::lock_guard lock(mutex_);
    busy_.erase(address);
}

} // namespace mosspost::server
