// Runs the real mosspost-server binary as a child process for one test.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace mosspost::test {

class ServerProcess {
public:
    // Starts the server with the given arguments and waits for its "listening on URL" line.
    explicit ServerProcess(const std::vector<std::string>& args);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    const std::string& url() const { return url_; }
    int port() const;
    pid_t pid() const { return pid_; }
    // Sends SIGTERM and returns the exit status (or -1 when it did not end normally).
    int terminate();
    // What the server wrote to standard error so far.
    std::string log() const;

private:
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    std::string logPath_;
    std::string url_;
};

} // namespace mosspost::test
