// The simulated instrument's answers to queries and its library and restart commands.
#include <algorithm>
#include <utility>

#include "protocol/commands.h"
#include "transport/simulated_detail.h"
#include "transport/simulated_transport.h"

namespace orvel6 {

using protocol::Cmd;
using protocol::number;

namespace {

constexpr size_t settingsPieceBytes = 84;

std::vector<uint8_t> textBytes(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

// Handlers are tried in turn, and the first to return true ends the search. Only a command that
// none of them takes, applySetting() included, reaches answerSetting(). While disconnected, a
// command is dropped without an answer.
void SimulatedTransport::sendSysEx(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& payload) {
    if (!connected) return;
    // Only seven bits of every byte travel on the wire.
    Payload p = payload;
    for (uint8_t& byte : p) byte &= 0x7F;
    cmd &= 0x7F;
    a &= 0x7F;
    b &= 0x7F;
    c &= 0x7F;
    if (answerQuery(cmd, a, b, c, p)) return;
    if (applyLibraryCommand(cmd, a, b, c, p)) return;
    if (applyEditCommand(cmd, a, b, c, p)) return;
    if (applySetting(cmd, p)) return;
    answerSetting(cmd);
}

// True means the command was recognised, not that something was sent: an edit buffer query with no
// edit buffer is silent, yet must not reach the later handlers.
bool SimulatedTransport::answerQuery(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& p) {
    const uint8_t l = p.empty() ? 0 : p[0];
    switch (Cmd(cmd)) {
        case Cmd::READ_SLOT:
            readSlot(a, b, c);
            return true;
        case Cmd::GET_SETTINGS:
            sendSettings();
            return true;
        case Cmd::GET_VERSION:
            reply(cmd, 0, 0, 0, textBytes("v" + firmwareVersion + " (build: " + buildStamp + ")"), answerMs);
            return true;
        case Cmd::GET_UUID:
            reply(cmd, 0, 0, 0, textBytes(deviceUuid), answerMs);
            return true;
        case Cmd::GET_SERIAL:
            reply(cmd, 0, 0, 0, textBytes(serial), answerMs);
            return true;
        case Cmd::GET_EDIT_BUFFER_LEGACY:
            if (editBuffer) {
                // The legacy query is answered as if the buffer's own slot had been read, under
                // READ_SLOT and with that slot's address. GET_EDIT_BUFFER answers under its own
                // command with a zero address.
                const protocol::Slot own = editBuffer->slot();
                replyStream(number(Cmd::READ_SLOT), own.bank, own.sub, own.num, editBuffer->toDeflated());
            }
            return true;
        case Cmd::GET_EDIT_BUFFER:
            if (editBuffer) replyStream(cmd, 0, 0, 0, editBuffer->toDeflated());
            return true;
        case Cmd::GET_PRESET_LIST:
            sendPresetList();
            return true;
        case Cmd::GET_COUNTERS: {
            // Two little-endian 32-bit counters, powerUps first. They are packed with encode7bit()
            // because their bytes can have the top bit set, which data bytes on the wire may not.
            Payload counters(8, 0);
            simulated::putLe32(counters, 0, uint32_t(powerUps));
            simulated::putLe32(counters, 4, uint32_t(totalMinutes));
            reply(cmd, 0, 0, 0, sysex::encode7bit(counters.data(), counters.size()), answerMs);
            return true;
        }
        case Cmd::GET_DIAGNOSTICS:
            sendDiagnostics();
            return true;
        case Cmd::SUBSCRIBE:
            reply(cmd, 0, 0, 0, {uint8_t(l != 0 ? 1 : 0)}, answerMs);
            return true;
        default:
            return false;
    }
}

void SimulatedTransport::readSlot(uint8_t a, uint8_t b, uint8_t c) {
    if (auto image = slotImage(a, b, c)) {
        replyStream(number(Cmd::READ_SLOT), a, b, c, image->toDeflated());
    } else {
        // One chunk, number 0 of 1, with no data.
        reply(number(Cmd::READ_SLOT), a, b, c, {0x00, 0x00, 0x01, 0x00}, answerMs);
    }
}

// Splits the packed settings into numbered pieces. Each starts with its index and the total, both
// as 14-bit numbers with the low seven bits first. Rounding up turns 200 packed bytes into three
// pieces of 84, 84 and 32; empty settings still give one piece that holds only its header, 0, 0,
// 1, 0.
void SimulatedTransport::sendSettings() {
    const Payload packed = sysex::encode7bit(settingsJson.data(), settingsJson.size());
    const size_t count = std::max<size_t>(1, (packed.size() + settingsPieceBytes - 1) / settingsPieceBytes);
    for (size_t k = 0; k < count; ++k) {
        Payload piece{uint8_t(k & 0x7F), uint8_t((k >> 7) & 0x7F), uint8_t(count & 0x7F),
                      uint8_t((count >> 7) & 0x7F)};
        const size_t from = std::min(packed.size(), k * settingsPieceBytes);
        const size_t to = std::min(packed.size(), from + settingsPieceBytes);
        piece.insert(piece.end(), packed.begin() + std::ptrdiff_t(from), packed.begin() + std::ptrdiff_t(to));
        // Each piece is due streamEachMs after the one before, so the pieces go out spaced and in
        // index order.
        reply(number(Cmd::GET_SETTINGS), 0, 0, 0, std::move(piece), streamFirstMs + streamEachMs * int(k));
    }
}

void SimulatedTransport::sendPresetList() {
    const Payload deflated = PresetImage::deflate(manifestBytes());
    // The chunks are counted here only to work out how long the sending takes; replyStream() gets
    // the whole deflated list. slotOperation() reads listBusyUntil to refuse copies until then.
    const size_t chunks = std::max<size_t>(1, sysex::chunkImage(deflated).size());
    // The instrument is busy until its last chunk is out, and a little after.
    listBusyUntil = host.nowMs() + streamMs(int(chunks)) + 100;
    replyStream(number(Cmd::GET_PRESET_LIST), 0, 0, 0, deflated);
}

void SimulatedTransport::sendDiagnostics() {
    // Tenths of a second on the 32-bit clock: 12345 ms gives 123.
    const uint32_t t = simulated::clockMs32(host.nowMs()) / 100;
    Payload record(24, 0);
    simulated::putLe32(record, 0, 120000u - t);
    simulated::putLe32(record, 4, t + 60000u);
    // Bytes 8..19: five 16-bit zeros and the 16-bit refusal count, all 0.
    simulated::putLe32(record, 20, t);
    reply(number(Cmd::GET_DIAGNOSTICS), 1, 0, 0, sysex::encode7bit(record.data(), record.size()), answerMs);
}

// The address is resolved once for all commands. An address that names no slot does not make this
// return false: the slot commands carry on with an empty optional and answer 0.
bool SimulatedTransport::applyLibraryCommand(uint8_t cmd, uint8_t a, uint8_t b, uint8_t c, const Payload& p) {
    const std::optional<int> slot = protocol::slotIndex(a, b, c);
    switch (Cmd(cmd)) {
        case Cmd::MOVE_SLOT:
        case Cmd::SWAP_SLOTS:
        case Cmd::COPY_SLOT:
            slotOperation(cmd, slot, p);
            return true;
        case Cmd::SET_SLOT_METADATA: {
            const Payload packet = sysex::decode7bit(p.data(), p.size());
            const bool done = slotMetadata(slot, packet);
            reply(cmd, 0, 0, 0, {uint8_t(done ? 1 : 0)}, answerMs);
            if (done) manifestChanged();
            return true;
        }
        case Cmd::DELETE_SLOT:
            deleteSlot(slot);
            return true;
        case Cmd::SET_SERIAL:
            // A serial once set stays.
            if (serial.empty() && !p.empty()) serial.assign(p.begin(), p.end());
            // The answer carries the serial now in force, so a sender whose serial was not
            // accepted gets the existing one back.
            reply(number(Cmd::GET_SERIAL), 0, 0, 0, textBytes(serial), answerMs);
            return true;
        case Cmd::ENTER_UPDATE_MODE:
            restart(300, 12000);
            return true;
        case Cmd::FACTORY_RESET:
            // The edit buffer, settings, channels, service values and counters survive.
            resetLibrary();
            serial.clear();
            manifestChanged();
            restart(resetCloseMs, resetReopenMs);
            reply(cmd, 0, 0, 0, {1}, resetAnswerMs);
            return true;
        default:
            return false;
    }
}

// The source comes from the command's address bytes and the destination from the first three
// payload bytes. If either names no slot nothing changes, but the sender still gets an answer of
// 0.
void SimulatedTransport::slotOperation(uint8_t cmd, std::optional<int> sourceSlot, const Payload& p) {
    const std::optional<int> destinationSlot = simulated::payloadSlot(p);
    bool done = sourceSlot && destinationSlot;
    // A copy while the preset list is still going out is refused.
    if (done && cmd == number(Cmd::COPY_SLOT) && host.nowMs() < listBusyUntil) done = false;
    if (done) {
        const int source = *sourceSlot, destination = *destinationSlot;
        manifest::Entry& from = library[size_t(source)];
        manifest::Entry& to = library[size_t(destination)];
        // Copies field by field, so anything else an entry holds stays with its slot.
        auto takeTexts = [](manifest::Entry& target, const manifest::Entry& origin) {
            target.name = origin.name;
            target.category = origin.category;
            target.description = origin.description;
            target.author = origin.author;
            target.empty = origin.empty;
        };
        if (cmd == number(Cmd::SWAP_SLOTS)) {
            // The destination is saved first because the next line overwrites the texts that the
            // source must receive.
            const manifest::Entry saved = to;
            takeTexts(to, from);
            takeTexts(from, saved);
            std::swap(storedImages[source], storedImages[destination]);
        } else {
            takeTexts(to, from);
            if (auto stored = storedImages.find(source); stored != storedImages.end()) {
                // The bytes are copied out before operator[] may insert the destination key, so
                // the copy does not depend on the iterator surviving that insertion.
                Payload bytes = stored->second;
                storedImages[destination] = std::move(bytes);
            } else {
                // A source without a stored image must not leave the destination's old one behind,
                // or the old image would sit under the new texts.
                storedImages.erase(destination);
            }
            if (cmd == number(Cmd::MOVE_SLOT)) {
                simulated::clearEntry(library[size_t(source)]);
                storedImages.erase(source);
            }
        }
    }
    reply(cmd, 0, 0, 0, {uint8_t(done ? 1 : 0)}, answerMs);
    // Only a swap calls manifestChanged() here; a move or a copy reports through its answer alone.
    if (done && cmd == number(Cmd::SWAP_SLOTS)) manifestChanged();
}

// The packet holds a flag byte, three lengths, then the flagged fields in the order name,
// category, description, author. Category has no length because it is one byte. With flags 5 and
// lengths 4, 3, 0, the name takes bytes 4..7 and the description bytes 8..10.
bool SimulatedTransport::slotMetadata(std::optional<int> slot, const Payload& packet) {
    if (packet.size() < 4 || !slot) return false;
    const uint8_t flags = packet[0];
    const size_t lengths[3] = {packet[1], packet[2], packet[3]};
    size_t at = 4;
    // Reads one field if its flag is set; false when it would run past the packet.
    auto take = [&](uint8_t flag, size_t length, std::optional<std::string>& out) {
        if (!(flags & flag)) return true;
        // Compared with the bytes left, which cannot wrap because at never passes the packet's
        // end.
        if (length > packet.size() - at) return false;
        out.emplace(packet.begin() + std::ptrdiff_t(at), packet.begin() + std::ptrdiff_t(at + length));
        at += length;
        return true;
    };
    std::optional<std::string> name, category, description, author;
    // Lengths that run past the payload refuse the whole packet and change nothing.
    if (!take(1, lengths[0], name) || !take(2, 1, category) || !take(4, lengths[1], description) ||
        !take(8, lengths[2], author))
        return false;
    manifest::Entry& e = library[size_t(*slot)];
    // A field that was sent with length 0 clears its text, while one whose flag is off keeps its
    // old value.
    if (name) e.name = *name;
    if (category) e.category = uint8_t((*category)[0]);
    if (description) e.description = *description;
    if (author) e.author = *author;
    // Worked out again from the result, so metadata alone can make a slot count as empty or
    // filled; its stored image is not touched.
    e.empty = e.name.empty() && e.description.empty() && e.author.empty() && e.category == 0;
    return true;
}

void SimulatedTransport::deleteSlot(std::optional<int> slot) {
    // Deleting a slot that is already empty also succeeds; only an address that names no slot is
    // answered with 0.
    const bool done = slot.has_value();
    if (done) {
        simulated::clearEntry(library[size_t(*slot)]);
        storedImages.erase(*slot);
    }
    reply(number(Cmd::DELETE_SLOT), 0, 0, 0, {uint8_t(done ? 1 : 0)}, answerMs);
    if (done) manifestChanged();
}

}  // namespace orvel6
