/*
 * Raises the process's soft cap on open descriptors to its hard cap and reports the result.
 */
#include "OpenFileLimit.h"

#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace mosspost::server {

std::size_t OpenFileLimit::raise() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        throw std::runtime_error(std::string("cannot read the open-file limit: ") + std::strerror(errno));
    }
    // The soft limit is raised only when it is below the hard limit, which a process may do
    // without privileges.
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            throw std::runtime_error(std::string("cannot raise the open-file limit: ") +
                                     std::strerror(errno));
        }
    }
    // An unlimited cap is reported as 2^20 (1,048,576), so callers always get a finite number.
    return limit.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(1) << 20
                                           : static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace mosspost::server
