/*
 * Converts the numbers kept in the store into the rules' DropType and Role through valueOf, then
 * asks the shared rules. isOwner compares the role directly instead of asking a rule.
 */
#include "Permissions.h"

#include "rules/Rights.h"

namespace mosspost::server {

using rules::DropType;
using rules::Role;
using rules::valueOf;

bool Permissions::isPrivate(int type) {
    return rules::isPrivate(valueOf<DropType>(type));
}

bool Permissions::isMember(int role) {
    return rules::isMember(valueOf<Role>(role));
}

bool Permissions::isOwner(int role) {
    return valueOf<Role>(role) == Role::Owner;
}

bool Permissions::canRead(int type, int role) {
    return rules::canRead(valueOf<DropType>(type), valueOf<Role>(role));
}

bool Permissions::canAddMessages(int type, int role) {
    return rules::canAddMessages(valueOf<DropType>(type), valueOf<Role>(role));
}

} // namespace mosspost::server
