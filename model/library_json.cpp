// The views the page asks for on demand: the preset library and the change logs.
#include "model/device_model.h"

#include <nlohmann/json.hpp>

#include "model/shipped_texts.h"

namespace orvel6 {

using json = nlohmann::json;

// The pushed state carries only the counts and sequence number from libraryStatusJson; the rows
// and the export data travel here. Empty slots are included and marked by their flag.
json DeviceModel::libraryJson() const {
    json entries = json::array();
    for (const manifest::Entry& e : presetList) {
        // Each inner pair starts with a string, which is what makes nlohmann::json build an object
        // from the braces rather than an array.
        entries.push_back({{"bank", e.bank},
                           {"sub", e.sub},
                           {"num", e.num},
                           {"name", e.name},
                           {"category", e.category},
                           {"description", e.description},
                           {"author", e.author},
                           {"empty", e.empty}});
    }
    return {
        {"loaded", libraryLoaded},
        {"version", libraryVersion},
        {"entries", std::move(entries)},
        {"export",
         {{"seq", libraryExport.seq}, {"fileName", libraryExport.fileName}, {"data", libraryExport.data}}},
    };
}

// Texts fetched from the download server win over the ones built in, each on its own.
json DeviceModel::changelogsJson() const {
    // An empty text counts as not fetched. The test is made once, so the firmware text and the
    // firmwareShipped flag agree.
    const bool firmwareShipped = firmwareUpdate.changelog.empty();
    json versions = json::array();
    for (const auto& e : firmwareUpdate.list) versions.push_back({{"version", e.version}, {"beta", e.beta}});
    // The configurator text is chosen separately: one changelog can be the fetched one while the
    // other is built in.
    return {
        {"configurator", firmwareUpdate.configuratorChangelog.empty()
                             ? std::string(configuratorChangelog())
                             : firmwareUpdate.configuratorChangelog},
        {"firmware", firmwareShipped ? std::string(firmwareChangelogShipped()) : firmwareUpdate.changelog},
        {"firmwareShipped", firmwareShipped},
        {"shippedList", std::string(firmwareListShipped())},
        {"versions", std::move(versions)},
        {"firmwareError", firmwareUpdate.changelogError},
    };
}

}  // namespace orvel6
