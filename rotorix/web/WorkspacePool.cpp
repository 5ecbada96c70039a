/*
 * Leases cipher workspaces through the generic lease pool, and keeps a returned workspace idle
 * only while its parser's capacity is at most kMaxKeptBody.
 */
#include "WorkspacePool.h"

namespace rotorix::web {

WorkspacePool::Lease WorkspacePool::take(const std::shared_ptr<WorkspacePool>& pool) {
    return LeasePool::take(
        pool, [](const Workspace&) { return true; }, [] { return std::make_unique<Workspace>(); });
}

bool WorkspacePool::keeps(const Workspace& workspace) const {
    return workspace.parser.capacity() <= kMaxKeptBody;
}

} // namespace rotorix::web
