// Saved plug-in state comes from host project files: any bytes, restored into a model that has
// read the instrument and into one that has not.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_seeds.h"
#include "model/device_model.h"
#include "model/json_out.h"
#include "tests/support/model_fixtures.h"

namespace {

orvel6::fuzz::Seeds seeds() {
    orvel6::DeviceModel m = orvel6::fixtures::connectedModel(6);
    m.selectedGroups = {1, 4};
    m.hostMidiIn = true;
    const std::string withImage = m.toStateJson();
    const std::string texts[] = {
        withImage,
        R"({"hostMidiIn":false,"stateVersion":2,"uiSelected":[0,2]})",
        R"({"uiSelected":[7,-3,2.9,"4",4294967298,1e300],"hostMidiIn":1,"image":5})",
        R"({"image":"AAEC\r\nAw==garbage"})",
        "[1,2,3]",
    };
    orvel6::fuzz::Seeds out;
    for (const std::string& t : texts) out.emplace_back(t.begin(), t.end());
    return out;
}

void check(bool ok) {
    if (!ok) std::abort();
}

void restoreAndCheck(orvel6::DeviceModel& m, const std::string& text) {
    m.restoreFromStateJson(text);
    check(!m.selectedGroups.empty());
    for (int g : m.selectedGroups) check(g >= 0 && g < orvel6::DeviceModel::groupCount);
    check(!m.session || !m.synced || m.sessionPending);
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    orvel6::DeviceModel fresh;
    restoreAndCheck(fresh, text);
    // Whatever was restored must show on the page.
    check(!orvel6::dumpJson(fresh.toJson()).empty());
    static const orvel6::DeviceModel connected = orvel6::fixtures::connectedModel(2);
    orvel6::DeviceModel synced = connected;
    restoreAndCheck(synced, text);
    return 0;
}
