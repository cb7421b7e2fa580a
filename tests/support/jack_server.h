// A private JACK server (jackd with the dummy driver) for tests of the real MIDI path. Its name
// is the test's own and is set as JACK_DEFAULT_SERVER in this process, so every JACK client the
// test makes afterwards talks to it.
#pragma once

#include <string>

#include "support/child_process.h"

namespace orvel6 {

class JackServer {
public:
    JackServer();   // waits until clients can connect; ready() tells whether they can
    ~JackServer();  // SIGTERM, then waits for the server to end (it takes a few seconds)

    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool ready() const { return isReady; }
    const std::string& name() const { return serverName; }

private:
    std::string serverName;
    ChildProcess process;
    bool isReady = false;
};

}  // namespace orvel6
