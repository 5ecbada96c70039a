/*
 * Starts mosspost-server as a child through posix_spawn, with its standard output on a pipe and
 * its standard error in a temporary log file, and takes the server's URL from the first line it
 * prints. The log file, the pipe's read end and the child's pid are each held by a small owner
 * whose destructor cleans up. Because members are destroyed in reverse order, the child is killed
 * and reaped before the pipe is closed and the log removed, also when the constructor throws.
 * terminate() and kill() both go through reap(), but only terminate() reports a non-zero status,
 * with the log, to the handler set process-wide by setBadExitHandler.
 */
#include "ServerProcess.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace mosspost::test {

namespace {

// Reads one byte at a time so nothing after the newline is taken from the pipe, and polls in 200
// ms steps so the deadline is checked even while the server is silent. End of file or a read error
// ends the loop, and the function throws with whatever partial line it has.
std::string readLine(int fd, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    char c = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) {
            continue;
        }
        const auto n = ::read(fd, &c, 1);
        if (n <= 0) {
            break;
        }
        if (c == '\n') {
            return line;
        }
        line += c;
    }
    throw std::runtime_error("the server did not announce its address; output so far: " + line);
}

ServerProcess::BadExitHandler badExitHandler = nullptr;

} // namespace

void ServerProcess::setBadExitHandler(BadExitHandler handler) {
    badExitHandler = handler;
}

// The path is empty only when mkstemp failed, so there is then nothing to remove.
ServerProcess::LogFile::~LogFile() {
    if (!path.empty()) {
        std::remove(path.c_str());
    }
}

ServerProcess::ReadEnd::~ReadEnd() {
    if (fd >= 0) {
        ::close(fd);
    }
}

// The blocking waitpid after SIGKILL reaps the child, so no zombie is left.
ServerProcess::Child::~Child() {
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
    // mkstemp rewrites the XXXXXX in place, so the template has to be a writable array, and
    // afterwards it holds the real path.
    char logTemplate[] = "/tmp/mosspost-server-log.XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        throw std::runtime_error("cannot make a log file");
    }
    log_.path = logTemplate;
    int out[2];
    if (pipe(out) != 0) {
        ::close(logFd);
        throw std::runtime_error("pipe failed");
    }
    stdout_.fd = out[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output goes to the pipe's write end and standard error to the log.
    // The parent closes its own copies at 486, so once the server exits readLine sees end of file
    // instead of waiting for the deadline.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> argv{MOSSPOST_SERVER_BIN};
    // Test suites register many clients from one address within a minute; a test of the limit sets its own.
    if (std::find(args.begin(), args.end(), "--register-limit") == args.end()) {
        // --register-limit 0 is put before the caller's arguments, and is skipped whenever the
        // caller passes its own.
        argv.insert(argv.end(), {"--register-limit", "0"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) {
        // The char pointers point into the argv strings, which stay alive until posix_spawn has
        // returned.
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    const int rc = posix_spawn(&child_.pid, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(logFd);
    if (rc != 0) {
        // Resetting pid to -1 keeps Child's destructor from signalling a pid that was never
        // started.
        child_.pid = -1;
        throw std::runtime_error("cannot start " + argv[0]);
    }
    // From here a throw ends the server through child_.
    const std::string line = readLine(stdout_.fd, std::chrono::seconds(60));
    const std::string prefix = "listening on ";
    if (line.rfind(prefix, 0) != 0) {
        throw std::runtime_error("unexpected first line from the server: " + line + "\n" + log());
    }
    url_ = line.substr(prefix.size());
}

ServerProcess::~ServerProcess() {
    if (child_.pid > 0) {
        terminate(); // a bad status goes to the handler
    }
}

int ServerProcess::port() const {
    // The port is the number after the last colon: 43567 in the example above.
    return std::stoi(url_.substr(url_.rfind(':') + 1));
}

int ServerProcess::terminate() {
    if (child_.pid <= 0) {
        return -1;
    }
    // Once reap() returns, child_.pid is -1, so a later terminate() returns -1 and the destructor
    // does nothing more.
    const int status = reap(SIGTERM);
    if (status != 0 && badExitHandler != nullptr) {
        badExitHandler("mosspost-server ended with " +
                       (status < 0 ? std::string("a signal") : "status " + std::to_string(status)) +
                       " on SIGTERM; its log:\n" + log());
    }
    return status;
}

void ServerProcess::kill() {
    if (child_.pid > 0) {
        reap(SIGKILL);
    }
}

// Checks every 20 ms for up to 30 s whether the signal has ended the child, then falls back to
// SIGKILL and a blocking wait. The result is the exit code, or -1 when the child died of a signal.
int ServerProcess::reap(int signal) {
    const pid_t pid = child_.pid;
    ::kill(pid, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    child_.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The file is reopened on each call, so the result holds all of standard error written up to now.
std::string ServerProcess::log() const {
    std::ifstream in(log_.path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace mosspost::test
