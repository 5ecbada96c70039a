// What a client with a given role may do in a drop of a given type, as the shared rights table says.
#pragma once

#include <cstdint>

class TDropPermissions {
public:
    TDropPermissions(std::int32_t _clientRole, std::int32_t _dropType)
        : FclientRole(_clientRole), FdropType(_dropType) {}

    std::int32_t clientRole() const { return FclientRole; }
    std::int32_t dropType() const { return FdropType; }

    bool canReadDrop() const;
    bool canCreateDrop() const { return true; }
    bool canDeleteDrop() const;
    bool canReadMessages() const { return canReadDrop(); }
    bool canAddMessages() const;
    // Deleting single messages is not offered anywhere; only the drop's owner could.
    bool canDeleteMessages() const { return canDeleteDrop(); }

private:
    std::int32_t FclientRole;
    std::int32_t FdropType;
};
