// Starting and stopping the helper processes of tests (local servers), without a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel6 {

struct ChildProcess {
    pid_t pid = -1;
    int stdinFd = -1;   // write end of the child's standard input, -1 when not asked for
    int stdoutFd = -1;  // read end of the child's standard output, -1 when not asked for
};

// Runs `argv` (looked up in PATH) with `extraEnv` ("NAME=value") added to this environment.
// Without a stdout pipe, the child's output and error output go to /dev/null.
ChildProcess startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                        bool pipeStdin, bool pipeStdout);
// True when the process has ended; it is reaped, and `child.pid` becomes -1.
bool childEnded(ChildProcess& child);
// SIGTERM, then waits for the process to end; closes the pipes.
void stopChild(ChildProcess& child);
// Reads one line from `fd` (without the newline); false at end of file.
bool readLine(int fd, std::string& line);

}  // namespace orvel6
