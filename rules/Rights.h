// What a role may do in a drop of a given type: the one table client and server both read.
#pragma once

#include "rules/DomainValues.h"

#include <cstdint>

namespace mosspost::rules {

enum Right : unsigned { kNoRight = 0, kRead = 1, kAdd = 2, kDelete = 4 };

// One row per drop type 0 to 4 and a last one for any other type; one column per role 0 to 3, where
// column 0 also stands for every role outside 1 to 3.
inline constexpr unsigned kRightsTable[6][4] = {
    // columns: role 0 (none or unknown), 1 reader, 2 writer, 3 owner
    {kRead | kAdd, kRead | kAdd, kRead | kAdd, kRead | kAdd | kDelete}, // 0 public bulletin
    {kRead, kRead, kRead | kAdd, kRead | kAdd | kDelete},               // 1 public display
    {kRead | kAdd, kRead | kAdd, kRead | kAdd, kRead | kAdd | kDelete}, // 2 hidden drop
    {kNoRight, kRead, kRead | kAdd, kRead | kAdd | kDelete},            // 3 private drop
    {kNoRight, kRead, kRead | kAdd, kRead | kAdd | kDelete},            // 4 private secure drop
    {kNoRight, kNoRight, kNoRight, kDelete},                            // any other type
};

constexpr bool isMember(Role role) {
    return number(role) >= number(Role::Reader) && number(role) <= number(Role::Owner);
}

constexpr unsigned rightsOf(DropType type, Role role) {
    const std::int32_t row = isKnown(type) ? number(type) : number(kLastDropType) + 1;
    const std::int32_t column = isMember(role) ? number(role) : number(Role::None);
    return kRightsTable[row][column];
}

constexpr bool canRead(DropType type, Role role) {
    return (rightsOf(type, role) & kRead) != 0;
}

constexpr bool canAddMessages(DropType type, Role role) {
    return (rightsOf(type, role) & kAdd) != 0;
}

constexpr bool canDeleteDrop(DropType type, Role role) {
    return (rightsOf(type, role) & kDelete) != 0;
}

} // namespace mosspost::rules
