// What a role may do in a drop of a given type, read from the rights table the client shares.
#pragma once

namespace mosspost::server {

// The store keeps types and roles as plain numbers; these take them as read.
class Permissions {
public:
    static bool isPrivate(int type);
    static bool isMember(int role);
    static bool isOwner(int role);
    static bool canRead(int type, int role);
    static bool canAddMessages(int type, int role);
};

} // namespace mosspost::server
