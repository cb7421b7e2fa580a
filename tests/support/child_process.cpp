#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace orvel6 {

ChildProcess startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                        bool pipeStdin, bool pipeStdout) {
    ChildProcess child;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if ((pipeStdin && pipe2(in, O_CLOEXEC) != 0) || (pipeStdout && pipe2(out, O_CLOEXEC) != 0)) return child;

    // Everything the child needs is made before the fork: after it, only plain system calls.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t parent = getpid();

    pid_t pid = fork();
    if (pid == 0) {
        // A test that dies (a failed assertion under a sanitizer) takes its servers with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(127);
        if (pipeStdin) dup2(in[0], STDIN_FILENO);
        if (pipeStdout) {
            dup2(out[1], STDOUT_FILENO);
        } else if (devNull >= 0) {
            dup2(devNull, STDOUT_FILENO);
            dup2(devNull, STDERR_FILENO);
        }
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    if (devNull >= 0) close(devNull);
    if (pipeStdin) close(in[0]);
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

bool childEnded(ChildProcess& child) {
    if (child.pid <= 0) return true;
    int status = 0;
    if (waitpid(child.pid, &status, WNOHANG) != child.pid) return false;
    child.pid = -1;
    return true;
}

void stopChild(ChildProcess& child) {
    if (child.stdinFd >= 0) close(child.stdinFd);
    if (child.stdoutFd >= 0) close(child.stdoutFd);
    child.stdinFd = child.stdoutFd = -1;
    if (child.pid <= 0) return;
    kill(child.pid, SIGTERM);
    int status = 0;
    while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    child.pid = -1;
}

bool readLine(int fd, std::string& line) {
    line.clear();
    char ch = 0;
    for (;;) {
        ssize_t n = read(fd, &ch, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return !line.empty();
        if (ch == '\n') return true;
        line += ch;
    }
}

}  // namespace orvel6
