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
    pid_t pid() const { return child_.pid; }
    // Sends SIGTERM and returns the exit status (or -1 when it did not end normally). Any status but 0
    // also goes to the bad-exit handler.
    int terminate();
    // Ends the server with SIGKILL, on purpose: its status is not a fault.
    void kill();
    // What the server wrote to standard error so far.
    std::string log() const;

    // Called with a description and the log when a server that was not killed on purpose ends with a
    // status other than 0, from terminate() or the destructor. A sanitizer report inside the server only
    // shows there. Test programs set it to fail the running test; nothing is done while it is unset.
    using BadExitHandler = void (*)(const std::string& what);
    static void setBadExitHandler(BadExitHandler handler);

private:
    int reap(int signal);

    // Each part goes with the object, also when the constructor throws half-way (none is copied: the
    // object is not).
    struct LogFile {
        std::string path;
        ~LogFile();
    };
    struct ReadEnd {
        int fd = -1;
        ~ReadEnd();
    };
    // A server still running when this goes is killed and reaped: never left behind.
    struct Child {
        pid_t pid = -1;
        ~Child();
    };

    LogFile log_;
    ReadEnd stdout_;
    Child child_;
    std::string url_;
};

} // namespace mosspost::test
