// Items kept between uses: a lease takes an idle item (or a new one) and gives it back when it ends.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace mosspost::helpers {

template <class Item> class LeasePool {
public:
    class Lease {
    public:
        Lease(std::shared_ptr<LeasePool> pool, std::unique_ptr<Item> item)
            : pool_(std::move(pool)), item_(std::move(item)) {}
        ~Lease() {
            if (pool_ && item_) {
                pool_->giveBack(std::move(item_));
            }
        }
        Lease(Lease&&) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Item& operator*() const { return *item_; }
        Item* operator->() const { return item_.get(); }

    private:
        std::shared_ptr<LeasePool> pool_; // held, so that a lease may outlive its pool's other owners
        std::unique_ptr<Item> item_;
    };

    explicit LeasePool(std::size_t maxIdle) : maxIdle_(maxIdle) {}
    virtual ~LeasePool() = default;
    LeasePool(const LeasePool&) = delete;
    LeasePool& operator=(const LeasePool&) = delete;

    // An idle item for which fits(item) holds, else the one make() returns. Idle items that do not fit
    // are let go: what they were made for has changed.
    template <class Fits, class Make>
    static Lease take(const std::shared_ptr<LeasePool>& pool, const Fits& fits, const Make& make) {
        {
            std::lock_guard lock(pool->mutex_);
            auto& idle = pool->idle_;
            std::erase_if(idle, [&](const std::unique_ptr<Item>& item) { return !fits(*item); });
            if (!idle.empty()) {
                std::unique_ptr<Item> item = std::move(idle.back());
                idle.pop_back();
                return Lease(pool, std::move(item));
            }
        }
        return Lease(pool, make());
    }

    std::size_t idleCount() {
        std::lock_guard lock(mutex_);
        return idle_.size();
    }

protected:
    // Whether an item that comes back is worth keeping (one that grew too large is not).
    virtual bool keeps(const Item&) const { return true; }

private:
    void giveBack(std::unique_ptr<Item> item) {
        if (!keeps(*item)) {
            return;
        }
        std::lock_guard lock(mutex_);
        if (idle_.size() < maxIdle_) {
            idle_.push_back(std::move(item));
        }
    }

    const std::size_t maxIdle_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<Item>> idle_;
};

} // namespace mosspost::helpers
