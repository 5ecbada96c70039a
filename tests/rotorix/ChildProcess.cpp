/*
 * Spawns a program found through PATH, without a shell, with stdout and stderr each sent to its
 * own pipe. The child's environment is this process's environment with the given extra entries
 * replacing or adding names. The parent reads both pipes until both close, then reaps the child
 * and returns its exit code, or 128 plus the signal number if a signal ended it.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace rotorix::test {
namespace {

// Inherited entries come first, followed by the extra entries in their given order. An extra
// "HOME=/tmp" removes the inherited HOME; an extra entry without '=' is compared as a whole name.
std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& x : extra) {
            replaced = replaced || x.substr(0, x.find('=')) == name;
        }
        if (!replaced) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers refer into the strings' own buffers, so the strings must outlive the result and
// must not be resized. The trailing nullptr ends the list, as exec-style calls expect.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}

// Reads both pipes until both are closed, so neither stream can fill up and stall the child.
void drain(int outFd, int errFd, ChildResult& result) {
    std::array<pollfd, 2> fds{{{outFd, POLLIN, 0}, {errFd, POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&result.out, &result.err};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        // A timeout of -1 makes poll wait without limit.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::runtime_error("poll failed");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    sinks[i]->append(buffer, static_cast<std::size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    close(fds[i].fd);
                    // poll ignores entries with a negative descriptor, so a closed stream is no
                    // longer watched.
                    fds[i].fd = -1;
                    --open;
                }
            }
        }
    }
}

} // namespace

ChildResult ChildProcess::run(const std::vector<std::string>& argv,
                              const std::vector<std::string>& extraEnv) {
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the raw pipe ends out of the child; the descriptors made by dup2 do not
    // carry the flag, so stdout and stderr survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environmentWith(extraEnv);
    pid_t pid = 0;
    // The temporary pointer vectors live until the end of the full expression, which covers the
    // call.
    const int rc =
        posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, pointers(args).data(), pointers(env).data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write ends, or the read ends never reach end-of-file and drain
    // never returns.
    close(outPipe[1]);
    close(errPipe[1]);
    ChildResult result;
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        // posix_spawnp returns its error number directly rather than setting errno.
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(rc));
    }
    drain(outPipe[0], errPipe[0], result);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 reports 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

} // namespace rotorix::test
