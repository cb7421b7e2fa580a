// Starting and stopping the helper processes of tests (local servers, writers on a terminal),
// without a shell.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace orvel6 {

struct ChildProcess {
    pid_t pid = -1;
    int stdinFd = -1;     // write end of the child's standard input, -1 when not asked for
    int stdoutFd = -1;    // read end of the child's standard output, -1 when not asked for
    int terminalFd = -1;  // master side of the child's terminal, -1 when it has none
};

// Runs `argv` (looked up in PATH) with `extraEnv` ("NAME=value") added to this environment.
// Without a stdout pipe, the child's output and error output go to /dev/null.
ChildProcess startChild(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
                        bool pipeStdin, bool pipeStdout);
// As startChild, with the child's standard error on a new pseudo-terminal in raw mode (bytes
// pass unchanged) and its standard input and output on /dev/null; `terminalFd` reads what the
// child writes there.
ChildProcess startChildOnTerminal(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);
// True when the process has ended; it is reaped, and `child.pid` becomes -1.
bool childEnded(ChildProcess& child);
// SIGTERM, then waits for the process to end; closes the pipes.
void stopChild(ChildProcess& child);
// Waits for the process to end by itself and closes the pipes; its exit code, or 128 plus the
// signal that ended it.
int waitForChild(ChildProcess& child);
// Reads one line from `fd` (without the newline); false at end of file.
bool readLine(int fd, std::string& line);
// Everything read from `fd` until its writers have all closed it (the end of file, or on a
// terminal's master side the error that stands for it), or until `limitMs` have passed.
std::string readUntilClosed(int fd, int limitMs);

}  // namespace orvel6
