#include "Permissions.h"

namespace mosspost::server {

bool Permissions::canRead(int type, int role) {
    switch (type) {
    case 0:
    case 1:
    case 2:
        return true;
    case 3:
    case 4:
        return isMember(role);
    default:
        return false;
    }
}

bool Permissions::canAddMessages(int type, int role) {
    switch (type) {
    case 0:
    case 2:
        return true;
    case 1:
    case 3:
    case 4:
        return role == 2 || role == 3;
    default:
        return false;
    }
}

} // namespace mosspost::server
