#include "rxWinCmd.h"

#include "kwCancel.h"
#include "mpExceptions.h"

#include "helpers/Hex.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <openssl/evp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* const kJar = "rxCore.jar";
const char* const kPackage = "rotorix";

// The last command and result of a tool run, shared by the whole process; runs may end on several
// threads at once, so every access holds gRunLock.
std::mutex gRunLock;
std::string gLastCmd;
std::string gLastRes;
std::chrono::milliseconds gTimeLimit = TrxWinCmd::kDefaultTimeLimit;

// An archive is a few hundred KiB; anything far larger is no archive of ours.
constexpr std::uintmax_t kMaxClassArchiveBytes = 64u << 20;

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
    void reset(int fd = -1) {
        if (fFd >= 0)
            ::close(fFd);
        fFd = fd;
    }

private:
    int fFd;
};

// The tool reads its arguments in the locale's encoding; ours are UTF-8. The class-data archive, when
// usable, reaches the JVM through the launcher's JDK_JAVA_OPTIONS, after whatever the user put there, so
// the command line stays as it is. The launcher notes the variable on standard error; the markers of the
// result are found around that note.
std::vector<std::string> childEnvironment(bool withClassArchive) {
    const std::string javaOptions = "JDK_JAVA_OPTIONS=";
    std::string userOptions;
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "LC_ALL=", 7) == 0)
            continue;
        if (withClassArchive && std::strncmp(*e, javaOptions.c_str(), javaOptions.size()) == 0) {
            userOptions = *e + javaOptions.size();
            continue;
        }
        env.emplace_back(*e);
    }
    env.emplace_back("LC_ALL=C.UTF-8");
    if (withClassArchive)
        env.push_back(javaOptions + userOptions + (userOptions.empty() ? "" : " ") +
                      "-XX:SharedArchiveFile=" + TrxWinCmd::kClassArchive + " -Xshare:auto");
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts argv[0] found through PATH: stdin from inputFd (or /dev/null when it is -1), stdout and stderr
// into writeFd, in a process group of its own so that a time-out can end it with everything it started.
// All our ends are close-on-exec, so the child keeps only its copies on 0, 1 and 2.
int spawnTool(std::vector<std::string> argv, int inputFd, int writeFd, pid_t& pid) {
    std::vector<std::string> env = childEnvironment(TrxWinCmd::classArchiveUsable());
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    else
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

// Writes `input` to the tool's standard input (inputFd, a socket, so that a tool that ends without
// reading raises no SIGPIPE here) and reads until the end of the output; false when the deadline or a
// cancel came first. Both at once: a tool that prints before it has read all its input must not stall
// the run.
bool exchange(int outFd, FileDescriptor& inputFd, const std::string& input, Clock::time_point deadline,
              std::string& out) {
    char buf[4096];
    size_t sent = 0;
    auto endInput = [&] {
        ::shutdown(inputFd.get(), SHUT_WR);
        inputFd.reset();
    };
    if (inputFd.get() >= 0 && input.empty())
        endInput();
    for (;;) {
        if (mustEnd(deadline))
            return false;
        pollfd p[2] = {{outFd, POLLIN, 0}, {inputFd.get(), POLLOUT, 0}};
        int ready = ::poll(p, inputFd.get() >= 0 ? 2 : 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            continue; // the top of the loop tells a time-out from a look at the cancel flag
        if (ready < 0)
            return true; // a failed poll ends the reading
        if (inputFd.get() >= 0 && p[1].revents != 0) {
            ssize_t n =
                ::send(inputFd.get(), input.data() + sent, input.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                sent += static_cast<size_t>(n);
            // A tool that stopped reading gets no more; its output tells what it made of that.
            if (sent == input.size() || (n < 0 && errno != EINTR && errno != EAGAIN))
                endInput();
        }
        if (p[0].revents == 0)
            continue;
        ssize_t n = ::read(outFd, buf, sizeof buf);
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

// The hex SHA-256 of a file of at most kMaxClassArchiveBytes; empty when it cannot be read.
std::string sha256Hex(const std::string& _file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(_file, ec);
    if (ec || size > kMaxClassArchiveBytes)
        return {};
    std::ifstream in(_file, std::ios::binary);
    std::string data(static_cast<size_t>(size), '\0');
    if (!in.read(data.data(), static_cast<std::streamsize>(data.size())) || in.peek() != EOF)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};
    return mosspost::helpers::Hex::lower(digest, length);
}

} // namespace

void TrxWinCmd::TCommand::secret(const std::string& _option) {
    if (viaStdin)
        stdinOptions += _option + '\0';
    else
        argv.push_back(_option);
}

TrxWinCmd::TCommand TrxWinCmd::toolCommand(const char* _mainClass, TrxSecrets _secrets) {
    TCommand command;
    command.argv = {"java", "-cp", kJar, std::string(kPackage) + ".run." + _mainClass};
    command.viaStdin = _secrets == TrxSecrets::OnStandardInput;
    if (command.viaStdin)
        command.argv.emplace_back("-stdin");
    return command;
}

bool TrxWinCmd::classArchiveUsable() {
    std::ifstream digestFile(kClassArchiveDigest);
    std::string expected;
    if (!(digestFile >> expected) || expected.size() != 64)
        return false;
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return sha256Hex(kClassArchive) == expected;
}

TrxWinCmd::TRunResult TrxWinCmd::runCommand(const TCommand& _command) {
    TRunResult result;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        result.failure = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }
    FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);
    FileDescriptor inputEnd;
    FileDescriptor toolInput;
    if (_command.viaStdin) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            result.failure = std::string("no socket for the tool's input: ") + std::strerror(errno);
            return result;
        }
        inputEnd.reset(pair[0]);
        toolInput.reset(pair[1]);
    }
    const Clock::time_point deadline = Clock::now() + timeLimit();
    pid_t pid = 0;
    int rc = spawnTool(_command.argv, toolInput.get(), writeEnd.get(), pid);
    writeEnd.reset(); // the pipe ends when the child's copies close
    toolInput.reset();
    if (rc != 0) {
        result.failure = std::strerror(rc);
        return result;
    }
    result.started = true;
    result.finished = exchange(readEnd.get(), inputEnd, _command.stdinOptions, deadline, result.output) &&
                      waitUntil(pid, deadline);
    if (!result.finished) {
        killGroup(pid);
        result.output.clear();
        result.cancelled = TCancelScope::raised();
    }
    return result;
}

TrxWinCmd::TRunResult TrxWinCmd::runTool(const TCommand& _command) {
    TRunResult run = runCommand(_command);
    std::string command = commandText(_command.argv);
    std::lock_guard lock(gRunLock);
    gLastCmd = std::move(command);
    gLastRes = run.output;
    if (run.cancelled)
        throw EMPCancelled("Cancelled");
    return run;
}

std::string TrxWinCmd::extractKey(const std::string& _rawKey, const std::string& _pass, TrxSecrets _secrets) {
    TCommand command = toolCommand("KeyGen", _secrets);
    std::optional<TempKeyFile> keyFile;
    if (command.viaStdin)
        command.secret("-key64:" + _rawKey);
    else
        command.argv.push_back("-in:" + keyFile.emplace(_rawKey).name());
    command.argv.insert(command.argv.end(), {"-out64", "-type:EXTRACT"});
    command.secret("-phrase:" + _pass);
    return cutBetween(runTool(command).output, kKeyOpen, kClose);
}

std::string TrxWinCmd::generateKey(const std::string& _pass, std::int32_t _rotors, std::int32_t _notches,
                                   TrxSecrets _secrets) {
    TCommand command = toolCommand("KeyGen", _secrets);
    command.argv.insert(command.argv.end(), {"-in:GEN", "-out64", "-rotors:" + std::to_string(_rotors),
                                             "-notches:" + std::to_string(_notches)});
    if (_pass.empty()) {
        command.argv.push_back("-type:FILE");
    } else {
        command.argv.push_back("-type:IMAGE");
        command.secret("-phrase:" + _pass);
    }
    return cutBetween(runTool(command).output, kKeyOpen, kClose);
}

IStringPtr TrxWinCmd::payloadRun(const char* _mainClass, const std::string& _key, const std::string& _pass,
                                 const IStringPtr& _payload, TrxSecrets _secrets) {
    TCommand command = toolCommand(_mainClass, _secrets);
    command.argv.insert(command.argv.end(), {"-keytype:FILE", "-out64"});
    command.secret("-key64:" + _key);
    command.secret("-in64:" + _payload->asBase64());
    if (!_pass.empty())
        command.secret("-phrase:" + _pass);
    TRunResult run = runTool(command);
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

IStringPtr TrxWinCmd::encrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _text,
                              TrxSecrets _secrets) {
    return payloadRun("EnCrypt", _key, _pass, _text, _secrets);
}

IStringPtr TrxWinCmd::decrypt(const std::string& _key, const std::string& _pass, const IStringPtr& _cipher,
                              TrxSecrets _secrets) {
    return payloadRun("DeCrypt", _key, _pass, _cipher, _secrets);
}

TrxWinCmd::TSupport TrxWinCmd::probe() {
    TSupport support;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(kJar, ec))
        return support;
    // -showversion prints what `java -version` prints and goes on to run the tool.
    TCommand command;
    command.argv = {"java", "-showversion", "-cp", kJar, std::string(kPackage) + ".run.KeyGen", "-features"};
    TRunResult run = runCommand(command);
    // A cancelled probe says nothing about the tool; the factory must not learn it as missing.
    if (run.cancelled)
        throw EMPCancelled("Cancelled");
    support.available = run.finished && run.output.find("ersion") != std::string::npos;
    if (!support.available)
        return support;
    // The answer is the tool's own: a marked, comma-separated list at the start of a line.
    const std::string out = "\n" + run.output;
    const std::string open = std::string("\n") + kFeaturesOpen;
    const size_t start = out.find(open);
    const size_t end = start == std::string::npos ? start : out.find(kClose, start + open.size());
    if (end == std::string::npos)
        return support;
    const std::string features = "," + out.substr(start + open.size(), end - start - open.size()) + ",";
    if (features.find(std::string(",") + kStdinFeature + ",") != std::string::npos)
        support.secrets = TrxSecrets::OnStandardInput;
    return support;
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
