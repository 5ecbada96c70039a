#include "DropAccess.h"

#include "ApiError.h"
#include "Permissions.h"

namespace mosspost::server {

VisibleDrop DropAccess::open(const std::string& dropId, const std::string& clientId) const {
    const auto drop = drops_.find(dropId);
    if (!drop) {
        throw ApiError(404, "no such drop");
    }
    int role = drops_.roleOf(drop->dropId, clientId);
    if (!Permissions::isMember(role)) {
        role = 0;
    }
    if (Permissions::isPrivate(drop->type) && role == 0) {
        throw ApiError(404, "no such drop");
    }
    return {*drop, role};
}

} // namespace mosspost::server
