#include "KeyWorkPool.h"

namespace mosspost::server {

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
