// The hub of the application host: it owns the model, the link to the instrument and the device
// session, runs the 5 ms main-thread step, answers the page, keeps the host's parameters in line
// with the model, and passes the host's MIDI on to the instrument.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/host_midi_ring.h"
#include "app/host_values.h"
#include "model/device_model.h"
#include "transport/host.h"
#include "transport/midi_backend.h"
#include "transport/post_queue.h"
#include "transport/timer_queue.h"
#include "transport/transport.h"
#include "transport/usb.h"

namespace orvel6 {

class DeviceSession;

// What tests choose from outside; the application leaves every field at its default.
struct InstanceSeams {
    // The clock behind nowMs and the timers; the steady clock when empty. Read on the audio
    // thread too (the host-MIDI filter), so it must be callable from any thread.
    std::function<double()> clock;
    // The MIDI library's API for the port transport.
    MidiApi midiApi = MidiApi::automatic;
    // Receives the transport the Instance chose and returns the one it uses (a recording or
    // fault-injecting wrapper, say).
    std::function<std::unique_ptr<Transport>(std::unique_ptr<Transport> chosen, Host& host)> wrapTransport;
    // Where the page's addresses and the manual are opened; the platform's openers when empty.
    std::function<void(const std::string&)> openUrl;
    std::function<void(const std::string&)> openFile;
    // Where log lines go (any thread); the system log when empty.
    std::function<void(const std::string&)> log;
    // The service password's check; the build's own salt and digest when empty.
    std::function<bool(const std::string&)> passwordCheck;
};

class Instance : private Host {
public:
    static constexpr int synthParameterCount = int(protocol::parameters.size());  // 76
    static constexpr int hostParameterCount = synthParameterCount + 1;            // and the automation target
    static constexpr int automationTargetIndex = synthParameterCount;
    // Follows the host's name when the instrument is the simulated one.
    static constexpr const char* simulatedSuffix = " (simulated ORVEL 6)";

    // The plug-in class's services to the Instance.
    class Shell {
    public:
        virtual ~Shell() = default;
        // Runs the script in the page, without completion.
        virtual void evalJs(const std::string& script) = 0;
        // The normalized value 0..1 of host parameter `index`.
        virtual double hostNormalized(int index) = 0;
        // Sets host parameter `index` and tells the host.
        virtual void setHostNormalized(int index, double normalized) = 0;
        // Resizes the editor to that height within the screen's limits.
        virtual void fitHeight(int height) = 0;
        virtual bool isStandalone() = 0;
        virtual std::string hostName() = 0;
        virtual std::string resourcesFolder() = 0;
        // Null outside the standalone application.
        virtual Usb* usb() = 0;
    };

    using Seams = InstanceSeams;

    // `initImage` is the bundle's init preset file (empty when absent); `simulate` the value of
    // ORVEL6_SIMULATE (empty when unset).
    Instance(Shell& shell, std::vector<uint8_t> initImage, const std::string& simulate, Seams seams = {});
    ~Instance() override;

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Host services.
    int callAfter(int milliseconds, std::function<void()> fn) override;
    void cancel(int id) override;
    void log(const std::string& text) override;
    double nowMs() override;
    StopFetch fetch(const std::string& address, const downloads::Limit& limit, FetchDone done) override;
    Usb* usb() override;

    // Thread-safe: the closure runs at the next tick.
    void post(std::function<void()> fn);
    Poster poster();
    // Main thread, every 5 ms.
    void tick();

    // The page protocol (main thread).
    // The text as a page message: parsed, and refused (discarded) when it nests too deep.
    static nlohmann::json parseMessage(const std::string& text);
    // True when the message was one of this system's page messages (and was handled).
    bool takeMessage(const nlohmann::json& request);
    bool message(const std::string& text);
    void call(int id, const std::string& name, const nlohmann::json& args);
    void reply(int id, const std::string& answerJson);
    void pushModel();
    void pageOpen(bool open);
    void loadState(const std::string& text);
    void setHostName(const std::string& name);

    // Host automation and host MIDI.
    void hostParamChanged(int index);                       // any thread
    void setTransport(bool running, double tempo);          // audio thread
    void hostMidi(const unsigned char* bytes, int length);  // audio thread
    void notifyModelChanged();                              // main thread

    // For the plug-in state and for tests; main thread.
    const DeviceModel& deviceModel() const { return model; }

private:
    // Assembly and the main loop (instance.cpp).
    void chooseTransport(const std::vector<uint8_t>& initImage, const std::string& simulate, const Seams& seams);
    void rescanWhenDue(double now);
    // Host automation (host_automation.cpp).
    void readHostMoves();
    void syncHostParameters();
    void takeHostTransport();
    // Ends a hold of the host-parameter sync and does the sync it owed.
    void releaseHostSync();
    int automationGroup() const;
    int hostValue(int index);
    void pushToHost(int index, int value);
    // Host MIDI (host_midi.cpp).
    void sendHostMidi();
    void stopHostMidi();

    // Page methods (page_protocol.cpp, page_dialogs.cpp).
    // Hands a gesture to the session, when there is one.
    void handOver(const nlohmann::json& gesture);
    void gesture(const nlohmann::json& g);
    void openManual();
    void saveFile(int id, const std::string& name, const std::string& base64);
    void openFile(int id, const nlohmann::json& extension);
    void openFolder(int id);

    Shell& shell;
    std::function<double()> clock;
    std::function<void(const std::string&)> urlOpener;
    std::function<void(const std::string&)> fileOpener;
    std::function<void(const std::string&)> logger;
    DeviceModel model;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<DeviceSession> session;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    TimerQueue timers;
    // Shared with posters, fetch completions and folder walks, so that a hand-over after the
    // Instance has gone is dropped without touching it.
    std::shared_ptr<PostQueue> postQueue = std::make_shared<PostQueue>();
    // Before any reading of the clock, so the first tick rescans whatever the clock's epoch.
    double lastRescanMs = -std::numeric_limits<double>::infinity();
    bool pageIsOpen = false;
    bool modelDirty = false;
    // Read by hostParamChanged on the host's parameter thread.
    std::atomic<bool> applyingHostValues{false};
    bool simulated = false;
    // While the host's transport and moves are being taken over, the change callback only notes
    // that the host parameters need bringing in line; they are brought in line once, after the
    // last move.
    bool holdHostSync = false;
    bool hostSyncOwed = false;
    std::array<std::atomic<bool>, hostParameterCount> hostMoved{};
    std::array<EchoRing, synthParameterCount> echo{};
    std::atomic<bool> hostTransportChanged{false};
    std::atomic<bool> hostRunning{false};
    std::atomic<int> hostTempoTenths{0};
    HostMidiRing midiRing;
    std::atomic<bool> hostMidiEnabled{false};
    // The page's last note per key and when it played it; read by the host-MIDI filter.
    std::array<std::atomic<bool>, 128> uiKeyDown{};
    std::array<std::atomic<double>, 128> uiKeyMs{};
    std::mutex midiMutex;
    std::condition_variable midiWake;
    bool midiStop = false;
    std::thread midiThread;
};

}  // namespace orvel6
