// What a role may do in a drop of a given type.
#pragma once

namespace mosspost::server {

class Permissions {
public:
    static constexpr int kPublicBulletin = 0;
    static constexpr int kPublicDisplay = 1;
    static constexpr int kOwner = 3;

    static bool isPrivate(int type) { return type == 3 || type == 4; }
    static bool isMember(int role) { return role >= 1 && role <= 3; }
    static bool canRead(int type, int role);
    static bool canAddMessages(int type, int role);
    static bool isOwner(int role) { return role == kOwner; }
};

} // namespace mosspost::server
