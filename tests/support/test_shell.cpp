/*
 * Stands in for what surrounds an Instance in tests: the page that runs its scripts and the host
 * that holds its parameters. Scripts reaching evalJs are sorted by prefix into model pushes and
 * replies, and a reply is filed under the id that request() gave out. InstanceRig wraps the
 * transport the Instance picks, which gives the test a handle on the simulated instrument and a
 * rescan count. Its advance() moves the clock and ticks the Instance on the way; the waiting
 * methods are built on that.
 */
#include "support/test_shell.h"

#include <cmath>
#include <string_view>

#include "support/fault_transport.h"
#include "support/model_fixtures.h"
#include "transport/simulated_transport.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

constexpr std::string_view replyPrefix = "window.__orvel6Reply&&__orvel6Reply(";
constexpr std::string_view modelPrefix = "window.__orvel6&&__orvel6.emit('model',";

// The JSON between a script's prefix and its closing parenthesis.
std::optional<std::string_view> inner(std::string_view script, std::string_view prefix) {
    // The match needs a final ')': one more character, even a semicolon, gives nullopt. A reply
    // ending in `(12,{"a":1})` yields `12,{"a":1}`. Neither prefix ends in ')', so a bare prefix
    // is turned away here and the length below cannot wrap.
    if (script.substr(0, prefix.size()) != prefix || script.empty() || script.back() != ')') return std::nullopt;
    return script.substr(prefix.size(), script.size() - prefix.size() - 1);
}

// The decorator owning what it wraps, so the Instance can own both; it counts rescans too.
struct OwnedTransport {
    std::unique_ptr<Transport> owned;
};

// Bases are built in the order listed, so `owned` is filled before FaultTransport is handed
// *owned, and is destroyed after it. Swapping the two bases would pass on a reference through an
// empty pointer.
class RecordingTransport : private OwnedTransport, public testing::FaultTransport {
public:
    RecordingTransport(Host& host, std::unique_ptr<Transport> t, int& rescans)
        : OwnedTransport{std::move(t)}, FaultTransport(host, *owned), rescanCount(rescans) {}
    void rescan() override {
        ++rescanCount;
        FaultTransport::rescan();
    }

private:
    int& rescanCount;
};

}  // namespace

std::unique_ptr<testing::FaultTransport> recordingTransport(Host& host, std::unique_ptr<Transport> chosen,
                                                            int& rescans) {
    return std::make_unique<RecordingTransport>(host, std::move(chosen), rescans);
}

void TestShell::evalJs(const std::string& script) {
    scripts.push_back(script);
    if (auto body = inner(script, modelPrefix)) {
        if (parseModels) models.push_back(json::parse(*body));
    } else if (auto reply = inner(script, replyPrefix)) {
        // Splits at the first comma, so `12,{"a":1,"b":2}` gives id 12 and the whole object; later
        // commas belong to the JSON.
        size_t comma = reply->find(',');
        int id = std::stoi(std::string(reply->substr(0, comma)));
        answers[id].push_back(json::parse(reply->substr(comma + 1)));
    }
}

double TestShell::hostNormalized(int index) {
    return index >= 0 && index < Instance::hostParameterCount ? hostValues[size_t(index)] : 0.0;
}

// A write outside the range is still recorded in hostWrites but changes no value. The value is
// stored before it is reported, so an Instance that reads it back from hostParamChanged gets the
// new one.
void TestShell::setHostNormalized(int index, double normalized) {
    hostWrites.emplace_back(index, normalized);
    if (index >= 0 && index < Instance::hostParameterCount) hostValues[size_t(index)] = normalized;
    if (reportWritesTo) reportWritesTo->hostParamChanged(index);
}

// Leaves hostWrites alone, so a test can tell the host's own moves from the writes made by the
// Instance. `index` must be a valid host parameter.
void TestShell::moveHost(Instance& instance, int index, double normalized) {
    hostValues[size_t(index)] = normalized;
    instance.hostParamChanged(index);
}

int TestShell::request(Instance& instance, const std::string& method, json args) {
    // Taken before the message goes out, so a nested request gets an id of its own.
    const int id = nextId++;
    json envelope = {{"msg", "ORVEL6"}, {"id", id}, {"name", method}, {"args", std::move(args)}};
    instance.message(envelope.dump());
    return id;
}

std::vector<json> TestShell::answersTo(int id) const {
    auto it = answers.find(id);
    return it == answers.end() ? std::vector<json>{} : it->second;
}

// An id answered twice also gives null, so a duplicate reply shows up as a missing answer.
json TestShell::answer(int id) const {
    auto all = answersTo(id);
    return all.size() == 1 ? all[0] : json();
}

bool isModelPush(std::string_view script) { return inner(script, modelPrefix).has_value(); }

std::vector<uint8_t> testInitImage() { return fixtures::quietPreset(6, "Init").toDeflated(); }

InstanceRig::InstanceRig(const std::string& simulate, std::vector<uint8_t> initImage, Instance::Seams seams, Usb* usb) {
    shell.usbDevice = usb;
    // The closure shares ownership of the clock, so the clock lives as long as anything still
    // holds the closure.
    if (!seams.clock) seams.clock = [ms = clockMs] { return ms->load(); };
    auto wrap = std::move(seams.wrapTransport);
    // A wrapTransport supplied by the test takes the recorder's place: `sim` is still set, but
    // `link` stays null and `rescans` stays 0. `sim` is null when the chosen transport is not the
    // simulated one.
    seams.wrapTransport = [this, wrap = std::move(wrap)](std::unique_ptr<Transport> chosen,
                                                         Host& host) -> std::unique_ptr<Transport> {
        sim = dynamic_cast<SimulatedTransport*>(chosen.get());
        if (wrap) return wrap(std::move(chosen), host);
        auto recording = std::make_unique<RecordingTransport>(host, std::move(chosen), rescans);
        link = recording.get();
        return recording;
    };
    instance = std::make_unique<Instance>(shell, std::move(initImage), simulate, std::move(seams));
}

InstanceRig::~InstanceRig() { instance.reset(); }

void InstanceRig::advance(double ms) {
    const double end = clockMs->load() + ms;
    for (;;) {
        // The next multiple of 5 strictly after now. From 1003, advance(10) ticks at 1005 and
        // 1010, then ends at 1013 without a tick.
        double next = (std::floor(clockMs->load() / 5.0) + 1.0) * 5.0;
        if (next > end) break;
        clockMs->store(next);
        instance->tick();
    }
    clockMs->store(end);
}

// `done` gets a last check once the limit is reached. Steps are a full 5 ms, so a limit of 12 can
// end at 15.
bool InstanceRig::advanceUntil(const std::function<bool()>& done, double limitMs) {
    const double end = clockMs->load() + limitMs;
    while (!done()) {
        if (clockMs->load() >= end) return false;
        advance(5.0);
    }
    return true;
}

bool InstanceRig::connect(double limitMs) {
    instance->pageOpen(true);
    shell.gesture(*instance, {{"type", "manifest"}});
    return advanceUntil([this] { return connection() == 2; }, limitMs);
}

}  // namespace orvel6
