#include "DropAccess.h"

#include "ApiError.h"
#include "Permissions.h"

namespace mosspost::server {

namespace {

VisibleDrop visible(const std::optional<DropRecord>& drop, int role) {
    if (!drop) {
        throw ApiError(404, "no such drop");
    }
    if (!Permissions::isMember(role)) {
        role = 0;
    }
    if (!Permissions::canRead(drop->type, role)) {
        throw ApiError(404, "no such drop");
    }
    return {*drop, role};
}

} // namespace

VisibleDrop DropAccess::open(const std::string& dropId, const std::string& clientId) const {
    const auto drop = drops_.find(dropId);
    return visible(drop, drop ? drops_.roleOf(drop->dropId, clientId) : 0);
}

VisibleDrop DropAccess::open(soci::session& sql, const std::string& dropId,
                             const std::string& clientId) const {
    const auto drop = drops_.find(sql, dropId);
    return visible(drop, drop ? drops_.roleOf(sql, drop->dropId, clientId) : 0);
}

} // namespace mosspost::server
