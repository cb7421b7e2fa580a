#include "support/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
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
    if ((pipeStdin && pipe(in) != 0) || (pipeStdout && pipe(out) != 0)) return child;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (pipeStdin) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    if (pipeStdout) {
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : envStrings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (pipeStdin) close(in[0]);
    if (pipeStdout) close(out[1]);
    if (rc != 0) {
        if (pipeStdin) close(in[1]);
        if (pipeStdout) close(out[0]);
        return child;
    }
    child.pid = pid;
    child.stdinFd = pipeStdin ? in[1] : -1;
    child.stdoutFd = pipeStdout ? out[0] : -1;
    return child;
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
