#include "rxWinCmd.h"

#include "kwCancel.h"
#include "mpExceptions.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kArchive = "rxCore.jar";
const char* const kPackage = "rotorix";

// The last command and result of a tool run, shared by the whole process; runs may end on several
// threads at once, so every access holds gRunLock.
std::mutex gRunLock;
std::string gLastCmd;
std::string gLastRes;
std::chrono::milliseconds gTimeLimit = TrxWinCmd::kDefaultTimeLimit;

std::vector<std::string> toolCommand(const std::string& _mainClass) {
    return {"java", "-cp", kArchive, std::string(kPackage) + ".run." + _mainClass};
}

// The command line as the text getLastCmd answers: the arguments joined by blanks, nothing quoted.
std::string commandText(const std::vector<std::string>& argv) {
    std::string text;
    for (const auto& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fFd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fFd; }
    void reset() {
        if (fFd >= 0)
            ::close(fFd);
        fFd = -1;
    }

private:
    int fFd;
};

// The tool reads its arguments in the locale's encoding; ours are UTF-8.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0)
            env.emplace_back(*e);
    env.emplace_back("LC_ALL=C.UTF-8");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts argv[0] found through PATH: stdin from /dev/null, stdout and stderr into writeFd, in a
// process group of its own so that a time-out can end it with everything it started. Both pipe ends
// are close-on-exec, so the child keeps only its copies on 1 and 2.
int spawnTool(std::vector<std::string> argv, int writeFd, pid_t& pid) {
    std::vector<std::string> env = childEnvironment();
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeFd, STDERR_FILENO);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    int rc =
        posix_spawnp(&pid, argv[0].c_str(), &actions, &attr, pointers(argv).data(), pointers(env).data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc;
}

// How long a wait on the tool lasts at most before it looks at the operation's cancel flag again.
constexpr int kCancelLookMs = 20;

int millisecondsUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int cap = TCancelScope::current() != nullptr ? kCancelLookMs : 1000 * 60 * 60;
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, cap));
}

// The run must end now: its time is up or its operation was cancelled.
bool mustEnd(Clock::time_point deadline) {
    return TCancelScope::raised() || Clock::now() >= deadline;
}

// Reads until the end of the output; false when the deadline or a cancel came first.
bool readUntil(int fd, Clock::time_point deadline, std::string& out) {
    char buf[4096];
    for (;;) {
        if (mustEnd(deadline))
            return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue;
        if (ready < 0)
            return true; // a failed poll ends the reading
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

// Waits for the process to end; false when the deadline or a cancel came first. A process descriptor wakes
// the wait the moment the tool exits; where the kernel has none, the wait polls.
bool waitUntil(pid_t pid, Clock::time_point deadline) {
    const FileDescriptor exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        pid_t r = ::waitpid(pid, nullptr, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return true;
        if (mustEnd(deadline))
            return false;
        if (exited.get() >= 0) {
            pollfd p{exited.get(), POLLIN, 0};
            ::poll(&p, 1, millisecondsUntil(deadline));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

void killGroup(pid_t pid) {
    ::kill(-pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// The raw key for an extraction: a file of its own in the current directory, readable by the owner
// only, removed when the extraction is over whatever the tool did.
class TempKeyFile {
public:
    explicit TempKeyFile(const std::string& rawKey) {
        char name[] = "./last_d.key.XXXXXX";
        int fd = ::mkstemp(name); // mode 0600
        if (fd < 0)
            throw EMPFileError(std::string("Cannot create a temporary key file in the current directory: ") +
                               std::strerror(errno));
        fName = name;
        FileDescriptor guard(fd);
        std::string line = rawKey + "\r\n";
        if (!writeAll(fd, line)) {
            int err = errno;
            ::unlink(fName.c_str());
            throw EMPFileError("Cannot write the temporary key file " + fName + ": " + std::strerror(err));
        }
    }
    ~TempKeyFile() { ::unlink(fName.c_str()); }
    TempKeyFile(const TempKeyFile&) = delete;
    TempKeyFile& operator=(const TempKeyFile&) = delete;
    const std::string& name() const { return fName; }

private:
    static bool writeAll(int fd, const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd, data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    std::string fName;
};

} // namespace

TrxWinCmd::TRunResult TrxWinCmd::runCommand(const std::vector<std::string>& _argv) {
    TRunResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.failure = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    const Clock::time_point deadline = Clock::now() + timeLimit();
    pid_t pid = 0;
    int rc = spawnTool(_argv, writeEnd.get(), pid);
    writeEnd.reset(); // the pipe ends when the child's copies close
    if (rc != 0) {
        result.failure = std::strerror(rc);
        return result;
    }
    result.started = true;
    result.finished = readUntil(readEnd.get(), deadline, result.output) && waitUntil(pid, deadline);
    if (!result.finished) {
        killGroup(pid);
        result.output.clear();
        result.cancelled = TCancelScope::raised();
    }
    return result;
}

TrxWinCmd::TRunResult TrxWinCmd::runTool(const std::vector<std::string>& _argv) {
    TRunResult run = runCommand(_argv);
    std::string command = commandText(_argv);
    std::lock_guard lock(gRunLock);
    gLastCmd = std::move(command);
    gLastRes = run.output;
    if (run.cancelled)
        throw EMPCancelled("Cancelled");
    return run;
}

std::string TrxWinCmd::extractKey(const std::string& _rawKey, const std::string& _pass) {
    TempKeyFile keyFile(_rawKey);
    auto argv = toolCommand("KeyGen");
    argv.insert(argv.end(), {"-in:" + keyFile.name(), "-out64", "-type:EXTRACT", "-phrase:" + _pass});
    return cutBetween(runTool(argv).output, kKeyOpen, kClose);
}

std::string TrxWinCmd::generateKey(const std::string& _pass, std::int32_t _rotors, std::int32_t _notches) {
    auto argv = toolCommand("KeyGen");
    argv.insert(argv.end(), {"-in:GEN", "-out64", "-rotors:" + std::to_string(_rotors),
                             "-notches:" + std::to_string(_notches)});
    if (_pass.empty())
        argv.push_back("-type:FILE");
    else
        argv.insert(argv.end(), {"-type:IMAGE", "-phrase:" + _pass});
    return cutBetween(runTool(argv).output, kKeyOpen, kClose);
}

IStringPtr TrxWinCmd::payloadRun(const char* _mainClass, const std::string& _key, const std::string& _pass,
                                 const IStringPtr& _payload) {
    auto argv = toolCommand(_mainClass);
    argv.insert(argv.end(), {"-keytype:FILE", "-out64", "-key64:" + _key, "-in64:" + _payload->asBase64()});
    if (!_pass.empty())
        argv.push_back("-phrase:" + _pass);
    TRunResult run = runTool(argv);
    // A missing result must never pass for an empty payload: it could overwrite stored data.
    if (!run.started)
        throw EMPCryptException("The cipher tool could not be started: " + run.failure);
    if (!run.finished)
        throw EMPCryptException("The cipher tool did not finish within its time limit");
    std::optional<std::string> result = markedResult(run.output, kResultOpen, kClose);
    if (!result)
        throw EMPCryptException(std::string("The cipher tool gave no result for ") + _mainClass);
    if (!TBase64::isStrict(*result))
        throw EMPCryptException(std::string("The cipher tool gave a result for ") + _mainClass +
                                " that is not Base64");
    return TBase64String::create(*result, true);
}

IStringPtr TrxWinCmd::encrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _text) {
    return payloadRun("EnCrypt", _key, _pass, _text);
}

IStringPtr TrxWinCmd::decrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _cipher) {
    return payloadRun("DeCrypt", _key, _pass, _cipher);
}

bool TrxWinCmd::isAvailable() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(kArchive, ec))
        return false;
    TRunResult run = runCommand({"java", "-version"});
    return run.finished && run.output.find("ersion") != std::string::npos;
}

std::string TrxWinCmd::getLastCmd() {
    std::lock_guard lock(gRunLock);
    return gLastCmd;
}

std::string TrxWinCmd::getLastRes() {
    std::lock_guard lock(gRunLock);
    return gLastRes;
}

std::string TrxWinCmd::cutBetween(const std::string& _output, const std::string& _open,
                                  const std::string& _close) {
    size_t a = _output.find(_open);
    size_t b = _output.find(_close);
    if (a == std::string::npos || b == std::string::npos)
        return {};
    size_t start = a + _open.size();
    return b > start ? _output.substr(start, b - start) : std::string();
}

std::optional<std::string> TrxWinCmd::markedResult(const std::string& _output, const std::string& _open,
                                                   const std::string& _close) {
    size_t a = _output.find(_open);
    size_t b = _output.find(_close);
    if (a == std::string::npos || b == std::string::npos || b < a + _open.size())
        return std::nullopt;
    size_t start = a + _open.size();
    return _output.substr(start, b - start);
}

void TrxWinCmd::setTimeLimit(std::chrono::milliseconds _limit) {
    std::lock_guard lock(gRunLock);
    gTimeLimit = _limit;
}

std::chrono::milliseconds TrxWinCmd::timeLimit() {
    std::lock_guard lock(gRunLock);
    return gTimeLimit;
}
