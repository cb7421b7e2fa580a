// The gesture rig with what the library tests read back: the simulated instrument's own slots
// and list, the session's list and status, and the queue run until it is quiet.
#pragma once

#include <string>
#include <vector>

#include "model/base64.h"
#include "protocol/manifest.h"
#include "protocol/slots.h"
#include "gesture_rig.h"
#include "support/library_fixtures.h"
#include "support/run_quiet.h"

namespace orvel6::testing {

// A preset of one set of texts with a sound of its own: the list cannot tell two apart.
inline PresetImage sameTexts(int seed) {
    PresetImage p = fixtures::libraryPreset("Same", 4, "restored", "tests");
    p.groups[0].sound.switchBytes[0] = uint8_t(seed);
    return p;
}

struct LibraryRig : GestureRig {
    // Firmware 1.2; at 10 ms pacing with a build stamp from before the faster pacing.
    explicit LibraryRig(int pacingMs = protocol::fastPacingMs) {
        if (pacingMs == protocol::fastPacingMs) return;
        link.rewrite(In, command(Cmd::GET_VERSION), [](sysex::Frame& f) {
            const std::string text = "v1.2.0 (build: 2609200000)";
            f.payload.assign(text.begin(), text.end());
        }, FaultTransport::Rule::every);
        link.fakeClose();
        link.fakeReopen();
        EXPECT_TRUE(host.advanceUntil([this] { return model.connection == 2 && model.busy.empty(); }, 5000));
        settle();
    }

    // The list as the instrument itself holds it.
    std::vector<manifest::Entry> instrumentList() const {
        std::string error;
        auto entries = manifest::parse(sim.manifestBytes(), error);
        EXPECT_TRUE(entries.has_value()) << error;
        return entries.value_or(std::vector<manifest::Entry>{});
    }
    manifest::Entry instrumentSlot(int index) const { return instrumentList().at(size_t(index)); }
    std::string instrumentName(int index) const { return instrumentSlot(index).name; }

    // Runs until the queue, the task and every list read have ended and stayed so for 1.5 s
    // (a read scheduled a moment ago starts within that time).
    bool quiet() const {
        return !model.libraryBusy && model.libraryTask.empty() && !model.readingPresetList && model.connection == 2;
    }
    bool runQuiet(double limitMs = 600000) {
        return advanceUntilQuiet(host, [this] { return quiet(); }, 1500, limitMs);
    }

    // Asks for the list and waits until it has been read.
    void readList() {
        gesture({{"type", "manifest"}});
        EXPECT_TRUE(runQuiet());
        EXPECT_TRUE(model.libraryLoaded);
    }

    // The session's list agrees with the instrument's, slot by slot.
    void expectListsAgree() const {
        const auto own = instrumentList();
        ASSERT_EQ(model.presetList.size(), own.size());
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(model.presetList[i].empty, own[i].empty) << "slot " << i;
            EXPECT_EQ(model.presetList[i].name, own[i].name) << "slot " << i;
        }
    }

    static json importGesture(const PresetImage& image, int bank, int sub, int preset, const std::string& fileName = "a.orv6") {
        return {{"type", "slotImport"}, {"bank", bank}, {"sub", sub}, {"preset", preset},
                {"data", fixtures::presetFile(image)}, {"fileName", fileName}};
    }
    static json batchFile(const PresetImage& image, int bank, int sub, int preset, const std::string& fileName = "a.orv6") {
        return {{"data", fixtures::presetFile(image)}, {"bank", bank}, {"sub", sub}, {"preset", preset}, {"fileName", fileName}};
    }

    // Stores the image into the slot on the instrument itself, as its panel would.
    void storeOnInstrument(int index, PresetImage image) {
        const auto slot = *protocol::slotAt(index);
        image.setSlot(slot);
        sim.sendPaced(number(Cmd::WRITE_SLOT), slot.bank, slot.sub, slot.num, sysex::chunkImage(image.toDeflated()));
        host.advance(1000);
    }

    // The archive of the last export, decoded.
    std::vector<zip::Entry> exportedArchive() const {
        std::string error;
        auto entries = zip::read(fromBase64(model.libraryExport.data), error);
        EXPECT_TRUE(entries.has_value()) << error;
        return entries.value_or(std::vector<zip::Entry>{});
    }
};

}  // namespace orvel6::testing
