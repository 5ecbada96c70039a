/*
 * Turns a looked-up drop into what a caller of a given role may see, answering the same 404 for a
 * missing drop and an unreadable one.
 */
#include "DropAccess.h"

#include "ApiError.h"
#include "Permissions.h"

namespace mosspost::server {

VisibleDrop DropAccess::visible(const std::optional<DropRecord>& drop, int role) {
    if (!drop) {
        throw ApiError(404, "no such drop");
    }
    // Any role that is not a member's becomes 0, so canRead judges the caller as an outsider.
    if (!Permissions::isMember(role)) {
        role = 0;
    }
    if (!Permissions::canRead(drop->type, role)) {
        throw ApiError(404, "no such drop");
    }
    return {*drop, role};
}

VisibleDrop DropAccess::open(const std::string& dropId, const std::string& clientId) const {
    const auto drop = drops_.find(dropId);
    return visible(drop, drop ? drops_.roleOf(drop->dropId, clientId) : 0);
}

} // namespace mosspost::server
