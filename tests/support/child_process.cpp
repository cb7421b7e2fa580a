/*
 * Launches child processes with fork and exec, wires their standard streams to pipes, a
 * pseudo-terminal or /dev/null, and later collects their exit status. Both start functions open
 * the descriptors, let spawn do the fork, then close the child's ends in the parent so that end of
 * file can arrive. The ChildProcess they return owns the remaining descriptors and the pid; -1
 * marks what is absent or already released, which lets the stopping functions be called again.
 * Output has to be read before stopChild or waitForChild, since both close the descriptors first.
 */
#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace orvel6 {

namespace {

// Forks and runs `argv` with the given descriptors as its standard input, output and error
// (-1 keeps the parent's); -1 when the fork fails.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv, int inFd, int outFd,
            int errFd) {
    // Everything the child needs is made before the fork: after it, only plain system calls.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    // These arrays point into the strings of argv and envStrings, so envStrings must be complete
    // before its pointers are taken: a later insertion could move the strings. Both arrays end
    // with the null pointer that exec requires.
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        // A test that dies (a failed assertion under a sanitizer) takes its servers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died between the fork and the prctl call, no signal will ever come; a
        // changed parent pid reveals that case.
        if (getppid() != parent) _exit(127);
        // dup2 clears close-on-exec on the copy, so descriptors 0 to 2 survive the exec while the
        // O_CLOEXEC originals close.
        if (inFd >= 0) dup2(inFd, STDIN_FILENO);
        if (outFd >= 0) dup2(outFd, STDOUT_FILENO);
        if (errFd >= 0) dup2(errFd, STDERR_FILENO);
        execvpe(args[0], args.data(), env.data());
        // Reached only when the exec fails. The caller still gets a valid pid and learns of the
        // failure from exit code 127. _exit skips the exit handlers and stdio buffers copied from
        // the parent.
        _exit(127);
    }
    return pid;
}

}  // namespace

ChildProcess startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                        bool pipeStdin, bool pipeStdout) {
    ChildProcess child;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((pipeStdin && pipe2(in, O_CLOEXEC) != 0) || (pipeStdout && pipe2(out, O_CLOEXEC) != 0)) return child;

    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // With a stdout pipe the child keeps the parent's standard error, so its messages stay
    // visible; without a stdin pipe it keeps the parent's standard input.
    const pid_t pid = spawn(argv, extraEnv, pipeStdin ? in[0] : -1, pipeStdout ? out[1] : devNull,
                            pipeStdout ? -1 : devNull);
    if (devNull >= 0) close(devNull);
    if (pipeStdin) close(in[0]);
    // While the parent held this write end, reading the child's output would never reach end of
    // file.
    if (pipeStdout) close(out[1]);
    if (pid < 0) {
        if (pipeStdin) close(in[1]);
        if (pipeStdout) close(out[0]);
        return child;
    }
    child.pid = pid;
    child.stdinFd = pipeStdin ? in[1] : -1;
    child.stdoutFd = pipeStdout ? out[0] : -1;
    return child;
}

ChildProcess startChildOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv) {
    ChildProcess child;
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return child;
    char name[128] = {};
    int terminal = -1;
    if (grantpt(master) == 0 && unlockpt(master) == 0 && ptsname_r(master, name, sizeof name) == 0)
        terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
        if (terminal >= 0) close(terminal);
        close(master);
        return child;
    }
    // Raw mode is set before the fork, so even the child's first bytes pass unchanged; otherwise a
    // newline could arrive as carriage return and newline.
    cfmakeraw(&mode);
    tcsetattr(terminal, TCSANOW, &mode);

    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t pid = spawn(argv, extraEnv, devNull, devNull, terminal);
    if (devNull >= 0) close(devNull);
    // From here the child holds the only descriptor of its side: when it ends, reads end too.
    close(terminal);
    if (pid < 0) {
        close(master);
        return child;
    }
    child.pid = pid;
    child.terminalFd = master;
    return child;
}

bool childEnded(ChildProcess& child) {
    if (child.pid <= 0) return true;
    int status = 0;
    // WNOHANG returns 0 while the child runs. The exit status is dropped here, so a later
    // waitForChild returns -1.
    if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
    child.pid = -1;
    return true;
}

namespace {

void closePipes(ChildProcess& child) {
    for (int* fd : {&child.stdinFd, &child.stdoutFd, &child.terminalFd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

// Reaps the process; its wait status.
int reap(ChildProcess& child) {
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    return status;
}

}  // namespace

void stopChild(ChildProcess& child) {
    closePipes(child);
    // kill must not see a pid of -1 or 0, which would signal many processes instead of one.
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    reap(child);
}

int waitForChild(ChildProcess& child) {
    // Closing first gives a child that reads its input an end of file, so it can finish; the wait
    // itself has no time limit.
    closePipes(child);
    if (child.pid <= 0) return -1;
    const int status = reap(child);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child ended by SIGTERM, signal 15, gives 143.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    char ch = 0;
    for (;;) {
        // One byte at a time, so nothing after the newline is consumed and the next call starts at
        // the following line.
        ssize_t n = read(fd, &ch, 1);
        if (n < 0 && errno == EINTR) continue;
        // A last line without a newline still counts as a line; only an end or error with nothing
        // read gives false.
        if (n <= 0) return !line.empty();
        if (ch == '\n') return true;
        line += ch;
    }
}

std::string readUntilClosed(int fd, int limitMs) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    char buffer[4096];
    for (;;) {
        // The time left is worked out anew in each round, so limitMs bounds the whole call and not
        // each wait. A result cut off by the limit looks the same as a complete one.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return text;
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return text;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return text;  // end of file, or EIO once a terminal's other side has closed
        text.append(buffer, size_t(n));
    }
}

}  // namespace orvel6
