// Finds a drop as a caller may see it: private drops do not exist for non-members.
#pragma once

#include "DropStore.h"

#include <optional>
#include <string>

namespace mosspost::server {

struct VisibleDrop {
    DropRecord drop;
    int role = 0;
};

class DropAccess {
public:
    explicit DropAccess(DropStore& drops) : drops_(drops) {}

    // ApiError 404 for a missing drop and for a private drop whose caller is not a member. The drop's id
    // is the stored one, whatever case the caller used.
    VisibleDrop open(const std::string& dropId, const std::string& clientId) const;
    // The drop as a caller of this role sees it; the same ApiError 404 as open.
    static VisibleDrop visible(const std::optional<DropRecord>& drop, int role);

private:
    DropStore& drops_;
};

} // namespace mosspost::server
