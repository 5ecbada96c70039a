#include "WorkspacePool.h"

namespace rotorix::web {

WorkspacePool::Lease::Lease(std::shared_ptr<WorkspacePool> pool, std::unique_ptr<Workspace> workspace)
    : pool_(std::move(pool)), workspace_(std::move(workspace)) {}

WorkspacePool::Lease::~Lease() {
    if (pool_ && workspace_) {
        pool_->giveBack(std::move(workspace_));
    }
}

WorkspacePool::Lease WorkspacePool::take(const std::shared_ptr<WorkspacePool>& pool) {
    {
        std::lock_guard lock(pool->mutex_);
        if (!pool->idle_.empty()) {
            std::unique_ptr<Workspace> workspace = std::move(pool->idle_.back());
            pool->idle_.pop_back();
            return Lease(pool, std::move(workspace));
        }
    }
    return Lease(pool, std::make_unique<Workspace>());
}

void WorkspacePool::giveBack(std::unique_ptr<Workspace> workspace) {
    if (workspace->parser.capacity() > kMaxKeptBody) {
        return;
    }
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdle) {
        idle_.push_back(std::move(workspace));
    }
}

} // namespace rotorix::web
