// Importing preset files into slots: one file, or a batch run as the task "import" with one
// list read at its end that checks every slot written.
#include "session/device_session.h"

#include <algorithm>

#include "model/base64.h"

namespace orvel6 {

// The file is parsed, given its new slot and written out again, so the uploaded bytes need not
// equal those of the file. Nothing is queued until both steps have succeeded.
void DeviceSession::gestureSlotImport(const JsonReader& g, protocol::Slot slot) {
    const std::vector<uint8_t> bytes = fromBase64(g.string("data"));
    const std::string fileName = g.string("fileName");
    std::string error;
    std::optional<PresetImage> image = PresetImage::parse(bytes.data(), bytes.size(), error);
    if (!image) {
        libraryReport("not an ORVEL 6 preset file (" + error + ")", true);
        return;
    }
    image->setSlot(slot);
    std::vector<uint8_t> deflated = image->toDeflated();
    if (deflated.empty()) {
        libraryReport("not an ORVEL 6 preset file (it cannot be written again)", true);
        return;
    }
    const std::string displayName = image->name.empty() ? fileName : image->name;
    const std::string label = "writing \"" + displayName + "\" into " + labelFor(slot);
    // The upload gets its own copy of the bytes, because the proof queued behind it needs the same
    // ones for its comparison.
    enqueuePaced(uploadOp(label, slot, deflated, listEntryOf(*image, slot)));
    enqueueStoreProof(label, slot, deflated);
}

void DeviceSession::gestureImportBatch(const nlohmann::json& gesture) {
    const nlohmann::json* files = nullptr;
    if (gesture.is_object()) {
        const auto it = gesture.find("files");
        if (it != gesture.end() && it->is_array()) files = &*it;
    }
    // The files are read in bounded steps; the batch starts once all are read.
    struct Batch {
        // Holds the decoded bytes and names themselves, not references into the gesture, because
        // the reading goes on in later steps.
        struct File {
            std::vector<uint8_t> bytes;
            std::string fileName;
            std::optional<protocol::Slot> slot;
        };
        std::vector<File> files;
        std::vector<ImportItem> items;
        int skipped = 0;
    };
    // Shared by the reading step and the final one, so it lives until the last of them is gone.
    auto batch = std::make_shared<Batch>();
    if (files) {
        for (const nlohmann::json& element : *files) {
            const JsonReader e(element, WrongType::Error);
            protocol::Slot slot{};
            const bool hasSlot = slotFrom(element, "bank", "sub", "preset", slot);
            batch->files.push_back({fromBase64(e.string("data")), e.string("fileName"),
                                    hasSlot ? std::optional<protocol::Slot>(slot) : std::nullopt});
        }
    }
    // Handles one file and returns its cost in bytes, packed plus unpacked: a file of 2000 bytes
    // that inflates to 10000 costs 12000.
    const auto readFile = [this, batch](size_t i) {
        Batch::File& file = batch->files[i];
        std::string error;
        std::optional<PresetImage> image;
        size_t inflated = 0;
        // A file without a usable slot is not parsed; its image stays empty and it is counted as
        // skipped below.
        if (file.slot) {
            image = PresetImage::parse(file.bytes.data(), file.bytes.size(), error, &inflated);
            if (image) image->setSlot(*file.slot);
        }
        std::vector<uint8_t> deflated = image ? image->toDeflated() : std::vector<uint8_t>{};
        const size_t cost = file.bytes.size() + inflated;
        // Frees the file's bytes as soon as they are parsed, so a large batch does not hold them
        // to the end. The cost above needs their size and must come first.
        file.bytes = {};
        if (!image || deflated.empty()) {
            // Here the parsing succeeded and the writing failed, so the reason has to be supplied.
            if (image) error = "it cannot be written again";
            host.log("DeviceSession: import skips " + escapedForLog(file.fileName) + ": " + error);
            ++batch->skipped;
            return cost;
        }
        batch->items.push_back({*file.slot, std::move(deflated), image->name.empty() ? file.fileName : image->name,
                                listEntryOf(*image, *file.slot)});
        return cost;
    };
    inSteps(batch->files.size(), readFile,
            [this, batch] { startImportBatch(std::move(batch->items), batch->skipped); });
}

// Checked once the files are read, which may have taken some ticks.
void DeviceSession::startImportBatch(std::vector<ImportItem> items, int skipped) {
    if (!model.libraryTask.empty()) {
        libraryReport("the " + model.libraryTask + " is still running", true);
        return;
    }
    if (!transport.isOpen()) {
        libraryReport("no ORVEL 6 connected", true);
        return;
    }
    if (items.empty()) {
        // A skipped count above 0 means files were given but none could be used.
        libraryReport(skipped > 0 ? "none of the files is an ORVEL 6 preset" : "no files to import", true);
        return;
    }
    // A slot named twice gets the later file only; the earlier counts as not imported.
    std::vector<std::string> twice;
    // Runs from the back, so erasing an item moves only items already looked at. For slots A, B, A
    // the item at 0 finds a later A and is erased, leaving B, A and one more skipped.
    for (size_t i = items.size(); i-- > 0;) {
        const bool later = std::any_of(items.begin() + std::ptrdiff_t(i) + 1, items.end(),
                                       [&](const ImportItem& other) { return other.slot == items[i].slot; });
        if (!later) continue;
        // Inserted at the front to undo the backward walk, so the note lists the labels in the
        // order of the files.
        twice.insert(twice.begin(), labelFor(items[i].slot));
        items.erase(items.begin() + std::ptrdiff_t(i));
        ++skipped;
    }
    std::string twiceNote;
    for (const std::string& label : twice) twiceNote += (twiceNote.empty() ? "" : ", ") + label;
    if (!twiceNote.empty()) twiceNote = "named twice, so only the later file was written: " + twiceNote;
    importRunning = true;
    // The total includes the skipped files, which also start the failure count. With five files
    // and one skipped, and no failed upload, the label reads "import of 4 of 5 presets".
    importTotal = int(items.size()) + skipped;
    importFailures = skipped;
    // Held until the closing list read is done, so that the uploads do not each bring a list read
    // of their own.
    holdListReads = true;

    std::optional<std::vector<manifest::Entry>> before;
    // Taken before any upload is queued. If no list was loaded it stays empty, and changedOutside
    // then reports nothing.
    if (model.libraryLoaded) before = model.presetList;
    std::set<int> named;
    for (const ImportItem& item : items) named.insert(slotIndexOf(item.slot));
    const std::string n = std::to_string(items.size());
    // Collected apart, because the read-backs must run after all uploads and the list read.
    std::vector<LibraryOp> proofs;
    for (size_t i = 0; i < items.size(); ++i) {
        ImportItem& item = items[i];
        const std::string label = "writing \"" + item.displayName + "\" into " + labelFor(item.slot) + " (" +
                                  std::to_string(i + 1) + " of " + n + ")";
        // Must come before the upload is built, which moves the bytes out of the item.
        proofs.push_back(readBackOp(label, item.slot, item.deflated));
        LibraryOp upload = uploadOp(label, item.slot, std::move(item.deflated), std::move(item.entry));
        // One failed upload must not stop the files behind it.
        upload.continueOnFailure = true;
        enqueuePaced(std::move(upload));
    }

    // Still empty when the task's end is queued. The list read fills it in when it is sent, as
    // only then is the number of failures known.
    auto taskLabel = std::make_shared<std::string>();
    LibraryOp read = listReadOp("reading the preset list");
    read.send = [this, taskLabel] {
        std::string label = "import of ";
        if (importFailures > 0) label += std::to_string(importTotal - importFailures) + " of ";
        label += std::to_string(importTotal) + (importTotal == 1 ? " preset" : " presets");
        // While its send runs, this read is itself at the front of the queue, so it renames
        // itself.
        ops.front().label = label;
        *taskLabel = label;
        // The counters are cleared only after the label has been built from them.
        importRunning = false;
        importTotal = 0;
        importFailures = 0;
        listWanted = true;
        readListForOp();
    };
    read.onDone = [this, before = std::move(before), named, twiceNote] {
        // Lifted first, so that list reads are possible again whether or not there is a note to
        // leave.
        holdListReads = false;
        std::string note = twiceNote;
        if (std::string outside = changedOutside(before, named); !outside.empty())
            note += (note.empty() ? "" : "; ") + outside;
        if (!note.empty()) {
            endNote = std::move(note);
            endNoteError = true;
        }
    };
    // The closing order matters: the list read checks the entries, the read-backs then compare the
    // contents, and the task ends last.
    enqueue(std::move(read));
    for (LibraryOp& proof : proofs) enqueue(std::move(proof));
    enqueue(taskEndOp(taskLabel));
    beginTask("import");
}

}  // namespace orvel6
