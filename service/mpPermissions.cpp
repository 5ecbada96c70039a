/*
 * Answers each right by converting the stored role and type numbers into the shared rules' enums
 * and asking the rights table. Nothing is cached, so every call converts again.
 */
#include "mpPermissions.h"

#include "rules/Rights.h"

namespace rules = mosspost::rules;
using rules::DropType;
using rules::Role;
using rules::valueOf;

bool TDropPermissions::canReadDrop() const {
    return rules::canRead(valueOf<DropType>(FdropType), valueOf<Role>(FclientRole));
}

bool TDropPermissions::canDeleteDrop() const {
    return rules::canDeleteDrop(valueOf<DropType>(FdropType), valueOf<Role>(FclientRole));
}

bool TDropPermissions::canAddMessages() const {
    return rules::canAddMessages(valueOf<DropType>(FdropType), valueOf<Role>(FclientRole));
}
