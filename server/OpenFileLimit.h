// The process's cap on open descriptors, which bounds how many connections it can hold.
#pragma once

#include <cstddef>

namespace mosspost::server {

class OpenFileLimit {
public:
    // Raises the soft limit to the hard one and returns the limit now in force.
    static std::size_t raise();
};

} // namespace mosspost::server
