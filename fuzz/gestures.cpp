// Gestures come from the page and the host: any JSON, one gesture a line, played against a
// session connected to the simulated instrument. Whatever they hold, nothing may crash, wrap or
// leave the model outside its ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_seeds.h"
#include "session/device_session.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_fixtures.h"
#include "transport/simulated_transport.h"

namespace {

// Each raw string is one seed, its line breaks separating the gestures. Several numbers would look
// valid if cut to 32 bits: 4294967298 would become group 2, and -4294967295 would become 1. Others
// have the wrong type, such as the velocity "loud", or are not objects at all.
orvel6::fuzz::Seeds seeds() {
    const char* const texts[] = {
        R"({"type":"setParam","id":"wave","f":0.5}
{"type":"setMod","s":1,"d":3,"depth":0.7,"pos":false}
{"type":"undo"})",
        R"({"type":"undoGroup","ms":1e20}
{"type":"setParam","id":"range","v":-4294967295,"group":-3}
{"type":"detach","button":1,"detached":true})",
        R"({"type":"assignVoice","voice":3,"group":4294967298}
{"type":"unison","on":true}
{"type":"groupUnison","group":2,"on":true}
{"type":"sendToDevice"})",
        R"({"type":"setVoiceKey","voice":9,"field":"note","value":1e300}
{"type":"voiceKey","voice":2,"on":true}
{"type":"note","note":-1,"velocity":"loud"})",
        R"({"type":"setFlags","link":true,"ccIn":false}
{"type":"setFlags","group":1,"ccOut":false}
{"type":"copyGroup","group":1}
{"type":"pasteGroup","group":0})",
        R"({"type":"setGlobal","id":"groupChannels","values":[2,3,4,5,6,20]}
{"type":"setGlobal","id":"presetChannel","value":18446744073709551615}
{"type":"selectGroup","index":3,"add":true})",
        R"([1,2]
{"type":3}
{"type":"init","all":false}
{"type":"reload"})",
    };
    orvel6::fuzz::Seeds out;
    for (const std::string t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvel6;
    FakeHost host;
    SimulatedTransport sim(host);
    sim.setImage(fixtures::quietPreset(4, "Fuzz").toDeflated());
    DeviceModel model;
    {
        // The inner scope destroys the session before the model, transport and host it was given.
        DeviceSession session(model, sim, host, {});
        session.setInitImage(fixtures::quietPreset(2, "Init").toDeflated());
        sim.rescan();
        // Time passes after the rescan and before the first gesture, so that the session can
        // connect.
        host.advance(1500);
        std::istringstream lines(std::string(reinterpret_cast<const char*>(data), size));
        for (std::string line; std::getline(lines, line);) {
            // The last argument makes a malformed line return a discarded value instead of
            // throwing. Valid JSON that is no gesture, such as [1,2], still goes to the session.
            const nlohmann::json gesture = nlohmann::json::parse(line, nullptr, false);
            if (gesture.is_discarded()) continue;
            session.handleGesture(gesture);
            host.advance(300);
        }
        // A longer stretch lets work started by the last gestures finish before the model is
        // judged.
        host.advance(3000);
        check(model.undoDepth >= 0 && model.undoDepth <= DeviceModel::maxUndoDepth);
        // Checked on its own, as the loop below would pass on an empty selection. Groups and
        // voices count from 0, the channel from 1.
        check(!model.selectedGroups.empty());
        for (int g : model.selectedGroups) check(g >= 0 && g < DeviceModel::groupCount);
        for (int v : model.groupVoices) check(v >= 0 && v < 64);
        check(model.presetChannel >= 1 && model.presetChannel <= DeviceModel::channelCount);
    }
    return 0;
}
