// Starts tests/support/http_server.py on 127.0.0.1 for the lifetime of the object: with fixed
// answers by path, or serving the files below a folder.
#pragma once

#include <string>
#include <vector>
#include <sys/types.h>

namespace orvel6 {

class LocalHttpServer {
public:
    LocalHttpServer();   // waits until the server listens; port() is 0 when it could not start
    explicit LocalHttpServer(const std::string& folder);
    ~LocalHttpServer();  // SIGTERM, then waits for the process

    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return listenPort; }
    std::string url(const std::string& path) const;
    // Lets the requests waiting at /gate be answered.
    void openGate();

private:
    explicit LocalHttpServer(const std::vector<std::string>& options);

    pid_t pid = -1;
    int toServer = -1;
    int listenPort = 0;
};

}  // namespace orvel6
