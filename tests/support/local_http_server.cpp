/*
 * Runs the Python server script as a child process and learns its port from the first line it
 * prints. The child's stdin stays open as the channel for opening the gate, and the destructor
 * stops the process.
 */
#include "support/local_http_server.h"

#include <unistd.h>

#include <charconv>
#include <filesystem>

#include "support/child_process.h"

namespace orvel6 {
namespace {

std::string python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// From the source folder the build names: __FILE__ may be relative to the build folder, which is
// not the working folder of every program that starts the server.
std::string scriptPath() { return (std::filesystem::path(ORVEL6_TEST_SUPPORT_DIR) / "http_server.py").string(); }

}  // namespace

// The type is spelled out because a bare {} could also mean an empty folder string.
LocalHttpServer::LocalHttpServer() : LocalHttpServer(std::vector<std::string>{}) {}

LocalHttpServer::LocalHttpServer(const std::string& folder)
    : LocalHttpServer(std::vector<std::string>{"--dir", folder}) {}

LocalHttpServer::LocalHttpServer(const std::vector<std::string>& options) {
    std::vector<std::string> argv{python(), scriptPath()};
    argv.insert(argv.end(), options.begin(), options.end());
    ChildProcess child = startChild(argv, {}, true, true);
    pid = child.pid;
    toServer = child.stdinFd;
    std::string line;
    if (child.stdoutFd >= 0 && readLine(child.stdoutFd, line) && line.rfind("PORT ", 0) == 0) {
        int p = 0;
        auto [end, ec] = std::from_chars(line.data() + 5, line.data() + line.size(), p);
        // Digits must fill the rest of the line: "PORT 8123" gives 8123, "PORT 81x" leaves the
        // port 0.
        if (ec == std::errc() && end == line.data() + line.size()) listenPort = p;
    }
    if (child.stdoutFd >= 0) close(child.stdoutFd);
}

LocalHttpServer::~LocalHttpServer() {
    // Rebuilt from the kept parts; -1 because the constructor already closed stdout.
    ChildProcess child{pid, toServer, -1};
    stopChild(child);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(listenPort) + path;
}

void LocalHttpServer::openGate() {
    if (toServer >= 0) (void)!write(toServer, "go\n", 3);
}

}  // namespace orvel6
