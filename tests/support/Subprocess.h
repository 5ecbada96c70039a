// Runs a program without a shell, feeding standard input and capturing both outputs.
#pragma once

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Spawns argv[0], looked up on PATH, with the test's environment followed by extraEnv and, when
// cwd is set, that working folder. A failed pipe or spawn returns exitCode -1 with empty outputs;
// otherwise exitCode is the exit status, or 128 plus the signal number for a child that was
// killed.
inline ProcessResult runProcess(const std::vector<std::string>& argv, const std::string& input = "",
                                const std::vector<std::string>& extraEnv = {}, const std::string& cwd = "") {
    std::signal(SIGPIPE, SIG_IGN); // a child that exits early must not kill the test
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe))
        return {};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
    posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    // After the dup2 steps the child keeps only descriptors 0, 1 and 2; were inPipe's write end
    // left open in the child, its standard input would never reach end of file.
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
        posix_spawn_file_actions_addclose(&fa, fd);
    if (!cwd.empty())
        posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // envStore owns copies, so the pointers in env stay valid through the spawn; extraEnv entries
    // follow the inherited ones.
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    for (const auto& e : extraEnv)
        envStore.push_back(e);
    std::vector<char*> env;
    for (auto& e : envStore)
        env.push_back(e.data());
    env.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    // The parent drops the child's ends at once: while it held outPipe[1] or errPipe[1] itself,
    // its own reads would never see end of file.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    ProcessResult r;
    if (rc != 0) {
        close(inPipe[1]);
        close(outPipe[0]);
        close(errPipe[0]);
        return r;
    }
    size_t written = 0;
    // With no input, standard input closes at once, so the child reads end of file and poll
    // watches only the two output pipes.
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    // Reading and writing in one poll loop lets both sides progress: a child that fills an output
    // pipe before it has read all its input would otherwise block against a parent blocked in
    // write.
    pollfd fds[3] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}, {inPipe[1], POLLOUT, 0}};
    // Counts the output pipes not yet at end of file; the loop ends when both are, whether or not
    // all input was written.
    int open = 2;
    while (open > 0) {
        // The stdin entry is last in fds, so passing 2 leaves it out once that pipe is closed.
        nfds_t n = inPipe[1] >= 0 ? 3 : 2;
        if (poll(fds, n, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                char buf[4096];
                ssize_t got = read(fds[i].fd, buf, sizeof buf);
                // End of file or a read error closes that pipe and sets its entry to -1, which
                // poll skips from then on.
                if (got <= 0) {
                    close(fds[i].fd);
                    fds[i].fd = -1;
                    --open;
                } else {
                    (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
                }
            }
        }
        // POLLERR or POLLHUP means the child closed its input; the write then fails, since SIGPIPE
        // is ignored, and the pipe is closed with the rest of input unsent.
        if (inPipe[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
            if (w > 0)
                written += static_cast<size_t>(w);
            if (w < 0 || written == input.size()) {
                close(inPipe[1]);
                inPipe[1] = -1;
            }
        }
    }
    if (inPipe[1] >= 0)
        close(inPipe[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // For example, a child killed by SIGKILL, signal 9, reports 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}
