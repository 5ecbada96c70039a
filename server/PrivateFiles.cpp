/*
 * Makes the server's folders and files with owner-only permissions through POSIX calls, throwing
 * std::runtime_error with the path and the errno text on failure.
 */
#include "PrivateFiles.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace mosspost::server {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw std::runtime_error(std::string("cannot ") + what + " " + path.string() + ": " +
                             std::strerror(error));
}

} // namespace

void PrivateFiles::makeFolders(const fs::path& dir) {
    fs::path built;
    // Built one component at a time, so an absolute path starts at "/", whose EEXIST is ignored
    // like that of any existing folder.
    for (const auto& part : dir) {
        built /= part;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
            fail("create the folder", built, errno);
        }
    }
}

void PrivateFiles::ownerOnly(const fs::path& file) {
    // O_NOFOLLOW makes open fail on a symbolic link instead of changing its target.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        fail("open", file, errno);
    }
    struct stat st {};
    // Only the group and other bits go: 0644 becomes 0600. When fstat fails, nothing is changed.
    const bool tighten = ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0;
    // errno is taken before close, which could overwrite it.
    const int error = tighten && ::fchmod(fd, st.st_mode & 0700) != 0 ? errno : 0;
    ::close(fd);
    if (error != 0) {
        fail("restrict access to", file, error);
    }
    if (tighten) {
        spdlog::warn("{} was open to other users; it is now readable by its owner only", file.string());
    }
}

} // namespace mosspost::server
