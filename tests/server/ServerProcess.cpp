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

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
    char logTemplate[] = "/tmp/mosspost-server-log.XXXXXX";
    const int logFd = mkstemp(logTemplate);
    if (logFd < 0) {
        throw std::runtime_error("cannot make a log file");
    }
    logPath_ = logTemplate;
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, logFd, STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> argv{MOSSPOST_SERVER_BIN};
    // Test suites register many clients from one address within a minute; a test of the limit sets its own.
    if (std::find(args.begin(), args.end(), "--register-limit") == args.end()) {
        argv.insert(argv.end(), {"--register-limit", "0"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv) {
        cargs.push_back(a.data());
    }
    cargs.push_back(nullptr);
    const int rc = posix_spawn(&pid_, cargs[0], &actions, nullptr, cargs.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(logFd);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    stdoutFd_ = out[0];
    try {
        const std::string line = readLine(stdoutFd_, std::chrono::seconds(60));
        const std::string prefix = "listening on ";
        if (line.rfind(prefix, 0) != 0) {
            throw std::runtime_error("unexpected first line from the server: " + line + "\n" + log());
        }
        url_ = line.substr(prefix.size());
    } catch (...) {
        // The destructor does not run for a constructor that throws: end the child here.
        reap(SIGKILL);
        ::close(stdoutFd_);
        std::remove(logPath_.c_str());
        throw;
    }
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        terminate(); // a bad status goes to the handler
    }
    if (stdoutFd_ >= 0) {
        ::close(stdoutFd_);
    }
    std::remove(logPath_.c_str());
}

int ServerProcess::port() const {
    return std::stoi(url_.substr(url_.rfind(':') + 1));
}

int ServerProcess::terminate() {
    if (pid_ <= 0) {
        return -1;
    }
    const int status = reap(SIGTERM);
    if (status != 0 && badExitHandler != nullptr) {
        badExitHandler("mosspost-server ended with " +
                       (status < 0 ? std::string("a signal") : "status " + std::to_string(status)) +
                       " on SIGTERM; its log:\n" + log());
    }
    return status;
}

void ServerProcess::kill() {
    if (pid_ > 0) {
        reap(SIGKILL);
    }
}

int ServerProcess::reap(int signal) {
    ::kill(pid_, signal);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ServerProcess::log() const {
    std::ifstream in(logPath_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace mosspost::test
