// Restore of a backup archive: its members are checked before anything is sent, then the
// settings and every preset are uploaded, the instrument is waited for, and the list, the
// settings and the edit buffer are read again. The restore never deletes a slot.
#include <algorithm>
#include <charconv>

#include "model/base64.h"
#include "protocol/slots.h"
#include "session/device_session.h"

namespace orvel6 {

using protocol::Cmd;

namespace {

constexpr int settingsSettleMs = 400;
constexpr int laterUploadDelayMs = 1000;
constexpr int versionTimeoutMs = 1200;
constexpr int versionDelayMs = 800;
constexpr int versionResends = 50;
constexpr size_t namesShown = 10;

// The member's name without its folders, in lower case.
std::string baseName(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    for (char& ch : base)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return base;
}

// "preset_B_S_P.bin", each number one decimal digit 0..5 and nothing else around them.
std::optional<protocol::Slot> memberSlot(const std::string& base) {
    constexpr std::string_view head = "preset_";
    constexpr std::string_view tail = ".bin";
    if (base.size() != head.size() + 5 + tail.size() || base.compare(0, head.size(), head) != 0 ||
        base.compare(base.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    uint8_t digits[3] = {};
    for (size_t k = 0; k < 3; ++k) {
        const char* at = base.data() + head.size() + 2 * k;
        if (k > 0 && at[-1] != '_') return std::nullopt;
        int value = -1;
        const auto [end, ec] = std::from_chars(at, at + 1, value);
        if (ec != std::errc() || end != at + 1 || value < 0 || value > 5) return std::nullopt;
        digits[k] = uint8_t(value);
    }
    return protocol::Slot{digits[0], digits[1], digits[2]};
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (size_t i = 0; i < names.size() && i < namesShown; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > namesShown) out += " and " + std::to_string(names.size() - namesShown) + " more";
    return out;
}

}  // namespace

struct DeviceSession::RestoreCheck {
    std::vector<zip::Entry> members;
    std::vector<RestoreItem> items;
    std::optional<std::vector<std::vector<uint8_t>>> settings;
    std::vector<uint8_t> settingsText;  // the member's own text, for the read-back
    std::vector<std::string> skipped;
    uint64_t expanded = 0;  // the members and what their presets inflate to
    bool tooLarge = false;
};

std::vector<std::vector<uint8_t>> DeviceSession::settingsChunks(const std::vector<uint8_t>& settings) {
    const std::vector<uint8_t> packed = sysex::encode7bit(settings.data(), settings.size());
    const size_t count = std::max<size_t>(1, (packed.size() + settingsPieceBytes - 1) / settingsPieceBytes);
    if (count > size_t(sysex::maxChunks)) return {};
    std::vector<std::vector<uint8_t>> chunks;
    for (size_t i = 0; i < count; ++i) {
        std::vector<uint8_t> chunk{uint8_t(i & 0x7F), uint8_t((i >> 7) & 0x7F), uint8_t(count & 0x7F),
                                   uint8_t((count >> 7) & 0x7F)};
        const size_t from = std::min(packed.size(), i * settingsPieceBytes);
        const size_t to = std::min(packed.size(), from + settingsPieceBytes);
        chunk.insert(chunk.end(), packed.begin() + std::ptrdiff_t(from), packed.begin() + std::ptrdiff_t(to));
        chunks.push_back(std::move(chunk));
    }
    return chunks;
}

void DeviceSession::gestureRestore(const nlohmann::json& gesture) {
    const JsonReader g(gesture, WrongType::Error);
    const std::vector<uint8_t> bytes = fromBase64(g.string("data"));
    dropSlotChecks();
    std::string error;
    std::optional<std::vector<zip::Entry>> members = zip::read(bytes, error);
    if (!members) {
        libraryReport(error, true);
        return;
    }

    // Everything is checked before anything is sent, in bounded steps.
    auto check = std::make_shared<RestoreCheck>();
    check->members = std::move(*members);
    for (const zip::Entry& member : check->members) check->expanded += member.data.size();
    const auto skip = [this, check](const std::string& base, const std::string& why) {
        host.log("DeviceSession: restore skips " + escapedForLog(base) + ": " + why);
        check->skipped.push_back(escapedForLog(base) + " (" + why + ")");
    };
    const auto checkMember = [check, skip](size_t i) -> size_t {
        if (check->tooLarge) return 0;
        const zip::Entry& member = check->members[i];
        const std::string base = baseName(member.name);
        if (base == settingsMember) {
            auto chunks = settingsChunks(member.data);
            if (chunks.empty()) {
                skip(base, "too large to send");
                // A later settings member is the one that counts: one that cannot be sent leaves
                // the settings unrestored rather than restoring an earlier member in its place.
                check->settings.reset();
                check->settingsText.clear();
            } else {
                check->settings = std::move(chunks);
                check->settingsText = member.data;
            }
            return member.data.size();
        }
        const std::optional<protocol::Slot> slot = memberSlot(base);
        if (!slot) {
            skip(base, "not a preset or settings member");
            return 0;
        }
        std::string why;
        size_t inflated = 0;
        std::optional<PresetImage> image = PresetImage::parse(member.data.data(), member.data.size(), why, &inflated);
        // What the presets expand to counts against the archive's limit too.
        check->expanded += inflated;
        if (check->expanded > zip::maxTotalBytes) {
            check->tooLarge = true;
            return inflated;
        }
        if (!image) {
            skip(base, why);
            return inflated;
        }
        if (sysex::chunkImage(member.data).empty()) {
            skip(base, "too large to send");
            return inflated;
        }
        // Its header names the slot it goes to, so that a write without a bank after loading
        // it can only go back there.
        image->setSlot(*slot);
        std::vector<uint8_t> stored = image->toDeflated();
        if (stored.empty() || sysex::chunkImage(stored).empty()) {
            skip(base, "it cannot be written again");
            return inflated;
        }
        // A later member of the same slot is the one restored.
        std::erase_if(check->items, [&](const RestoreItem& item) { return item.slot == *slot; });
        check->items.push_back({*slot, std::move(stored), listEntryOf(*image, *slot)});
        return member.data.size() + inflated;
    };
    inSteps(check->members.size(), checkMember, [this, check] { startRestore(*check); });
}

void DeviceSession::startRestore(RestoreCheck& checked) {
    if (checked.tooLarge) {
        libraryReport("damaged backup file (its presets expand past " +
                          std::to_string(zip::maxTotalBytes >> 20) + " MiB)",
                      true);
        return;
    }
    std::vector<RestoreItem>& items = checked.items;
    std::optional<std::vector<std::vector<uint8_t>>>& settings = checked.settings;
    const std::vector<std::string>& skipped = checked.skipped;
    if (items.empty() && !settings) {
        libraryReport("the file holds no ORVEL 6 presets or settings" +
                          (skipped.empty() ? std::string() : "; skipped " + listed(skipped)),
                      true);
        return;
    }
    if (!transport.isOpen()) {
        libraryReport("no ORVEL 6 connected", true);
        return;
    }

    restoreRunning = true;
    restoreFailures = 0;
    restoreHasSettings = settings.has_value();
    holdListReads = true;
    // A read scheduled before is made once at the end instead; a running one is waited for.
    if (manifestScheduled) {
        ++manifestSeq;
        manifestScheduled = false;
    }
    listDeferred = false;

    std::optional<std::vector<manifest::Entry>> before;
    if (model.libraryLoaded) before = model.presetList;
    const int pacing = transport.pacingMs;
    const size_t firstOp = ops.size();
    if (settings) {
        LibraryOp op;
        op.label = "restoring the settings";
        op.settleMs = int(settings->size()) * pacing + settingsSettleMs;
        op.send = [this, chunks = std::move(*settings)] {
            transport.sendPaced(protocol::number(Cmd::SET_SETTINGS), 0, 0, 0, chunks);
        };
        ops.push_back(std::move(op));
        ops.push_back(settingsReadBackOp(std::move(checked.settingsText)));
    }
    const std::string n = std::to_string(items.size());
    std::set<int> named;
    std::vector<LibraryOp> proofs;
    for (size_t i = 0; i < items.size(); ++i) {
        RestoreItem& item = items[i];
        named.insert(slotIndexOf(item.slot));
        const std::string label = "restoring " + labelFor(item.slot) + " (" + std::to_string(i + 1) + " of " + n + ")";
        proofs.push_back(readBackOp(label, item.slot, item.bytes));
        LibraryOp op = uploadOp(label, item.slot, std::move(item.bytes), std::move(item.entry));
        op.busyRetries = 1;
        op.delayMs = i == 0 ? 0 : laterUploadDelayMs;
        ops.push_back(std::move(op));
    }

    LibraryOp wait;
    wait.label = "waiting for ORVEL 6";
    wait.send = [this] { send(Cmd::GET_VERSION); };
    wait.replyCmd = protocol::number(Cmd::GET_VERSION);
    wait.expectsReply = true;
    wait.timeoutMs = versionTimeoutMs;
    wait.delayMs = versionDelayMs;
    wait.resendsLeft = versionResends;
    ops.push_back(std::move(wait));

    const bool hadSettings = restoreHasSettings;
    LibraryOp end = listReadOp("restore of " + n + " presets" + (hadSettings ? " and the settings" : ""));
    // What the list shows beside the slots the file named: from the final list, or from the
    // list known before when the final read fails.
    const auto note = [this, skipped, named](const std::vector<manifest::Entry>& list, const std::string& outside) {
        std::vector<std::string> untouched;
        for (size_t index = 0; index < list.size(); ++index) {
            if (list[index].empty || named.count(int(index))) continue;
            const auto slot = *protocol::slotAt(int(index));
            untouched.push_back(slotLabel(slot.bank, slot.sub, slot.num));
        }
        std::string text = outside;
        if (!skipped.empty()) text += std::string(text.empty() ? "" : "; ") + "skipped " + listed(skipped);
        if (!untouched.empty())
            text += (text.empty() ? "" : "; ") + std::to_string(untouched.size()) +
                    " slots that the file does not name were left as they were: " + listed(untouched);
        endNote = text;
        endNoteError = !skipped.empty() || !outside.empty();
    };
    end.send = [this, hadSettings, note, before] {
        note(before.value_or(std::vector<manifest::Entry>{}), {});
        finishRestore(hadSettings);
    };
    end.onDone = [this, note, named, before = std::move(before)] { note(model.presetList, changedOutside(before, named)); };
    auto taskLabel = std::make_shared<std::string>(end.label);
    ops.push_back(std::move(end));
    for (LibraryOp& proof : proofs) ops.push_back(std::move(proof));
    // The edit buffer is read again only after the read-backs: before firmware 1.2 it comes as a
    // slot stream, which a read-back of its slot would take for the dump.
    ops.push_back(taskEndOp(taskLabel, [this] { gestureReload(JsonReader(nlohmann::json::object())); }));

    // The first upload waits for quiet: never over a list read under way.
    ops[firstOp].paced = true;
    if (!opRunning) runNextOp();
    beginTask("restore");
}

void DeviceSession::finishRestore(bool hadSettings) {
    restoreRunning = false;
    restoreHasSettings = false;
    holdListReads = false;
    // Read whether or not the page wants the list: it checks every slot written.
    readListForOp();
    if (hadSettings) {
        for (Cmd reader : {Cmd::GET_PRESET_CHANNEL, Cmd::GET_GROUP_CHANNELS, Cmd::GET_MPE, Cmd::GET_LOCAL_CONTROL,
                           Cmd::GET_PGM_IN, Cmd::GET_PGM_OUT, Cmd::GET_POT_CATCHUP, Cmd::GET_LED_BRIGHTNESS})
            send(reader);
        if (model.admin.unlocked) {
            for (Cmd reader : {Cmd::GET_CATCHUP_DELTA, Cmd::GET_MOVE_DETECT_DELTA, Cmd::GET_MOVE_THRESHOLD,
                               Cmd::GET_MOVE_HYSTERESIS, Cmd::GET_THD_LEVEL, Cmd::GET_EXT_IN_CONSUMER_LEVEL,
                               Cmd::GET_VOICE_LEVEL_EXPONENT})
                send(reader);
        }
    }
}

}  // namespace orvel6
