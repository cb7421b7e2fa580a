#include "support/jack_server.h"

#include <rtmidi/RtMidi.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace orvel6 {
namespace {

void noteError(RtMidiError::Type, const std::string&, void* failed) { *static_cast<bool*>(failed) = true; }

// A client that can list ports without an error means the server answers.
bool serverAnswers() {
    bool failed = false;
    try {
        RtMidiIn probe(RtMidi::UNIX_JACK, "ORVEL6 test probe", 100);
        probe.setErrorCallback(noteError, &failed);
        probe.getPortCount();
    } catch (const RtMidiError&) {
        return false;
    }
    return !failed;
}

std::string socketPath(const std::string& name) {
    return "/dev/shm/jack-" + std::to_string(getuid()) + "/" + name + "/jack_0";
}

}  // namespace

JackServer::JackServer() : serverName("orvel6-test-" + std::to_string(getpid())) {
    setenv("JACK_DEFAULT_SERVER", serverName.c_str(), 1);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // 512 frames: JACK's MIDI buffers are as large as an audio period, and 300-byte frames
        // must fit. A client that a sanitizer or a busy machine holds up for longer than JACK's
        // default half second is thrown out by the server; give it half a minute.
        if (process.pid <= 0) {
            process = startChild({"jackd", "--no-realtime", "--timeout", "30000", "-d", "dummy", "-r", "48000",
                                  "-p", "512"},
                                 {"JACK_DEFAULT_SERVER=" + serverName}, false, false);
        }
        if (process.pid <= 0) return;
        // The socket first (no client noise while the server starts), then a client that answers.
        if (access(socketPath(serverName).c_str(), F_OK) == 0 && serverAnswers()) {
            isReady = true;
            return;
        }
        // The table of servers this user may run at once can be full for a while (tests running
        // side by side): a server that gave up is started again.
        if (childEnded(process)) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

JackServer::~JackServer() { stopChild(process); }

}  // namespace orvel6
