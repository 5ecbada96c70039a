/*
 * Hands out at most turns_ turns at once by counting them in one atomic; each Turn gives its count
 * back when it is destroyed.
 */
#include "LoopShare.h"

namespace mosspost::server {

LoopShare::Turn::~Turn() {
    if (share_) {
        share_->taken_.fetch_sub(1, std::memory_order_release);
    }
}

LoopShare::Turn LoopShare::tryTake() {
    std::size_t taken = taken_.load(std::memory_order_relaxed);
    while (taken < turns_) {
        // On failure compare_exchange_weak reloads taken, and the loop checks the cap again before
        // retrying.
        if (taken_.compare_exchange_weak(taken, taken + 1, std::memory_order_acquire)) {
            return Turn(this);
        }
    }
    return Turn(nullptr);
}

} // namespace mosspost::server
