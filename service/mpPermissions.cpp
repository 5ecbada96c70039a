#include "mpPermissions.h"

bool TDropPermissions::canReadDrop() const {
    switch (FdropType) {
    case 0:
    case 1:
    case 2:
        return true;
    case 3:
    case 4:
        return isMember();
    default:
        return false;
    }
}

bool TDropPermissions::canAddMessages() const {
    switch (FdropType) {
    case 0:
    case 2:
        return true;
    case 1:
    case 3:
    case 4:
        return FclientRole == 2 || FclientRole == 3;
    default:
        return false;
    }
}
