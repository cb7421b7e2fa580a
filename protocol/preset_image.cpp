/*
 * Converts presets between the deflated container and PresetImage. Reading inflates the stream,
 * splits the container into records and decodes the first preset payload; writing runs the same
 * steps backwards. Other records and unrecognised bytes at the payload's end are carried along in
 * extraRecords and tail, so that they survive a read and a write. Readers report failure through
 * error, while writers return an empty vector, which each caller has to pass on.
 */
#include "protocol/preset_image.h"

#include <algorithm>
#include <cstring>

#include "protocol/little_endian.h"

namespace orvel6 {
namespace {

constexpr uint8_t payloadType = 1;
constexpr uint8_t voiceKeyRowMark = 0x06;
constexpr uint8_t linkMark = 0x01;
constexpr size_t maxRecordBytes = 0xFFFF;
constexpr size_t maxCount = 0xFF;
constexpr int voiceKeyRowCount = 4;
// What a row that the container does not hold plays: note, velocity, aftertouch, modwheel.
constexpr uint8_t defaultVoiceKeyRows[voiceKeyRowCount] = {60, 127, 0, 0};

// The fields lie end to end: 8 header bytes, 32 of name, 1 of category, 96 of description and 32
// of author put the group count at 169. The fixed part is therefore the 170 bytes of
// minPayloadBytes, and buildPayload must append in this same order.
constexpr size_t nameAt = 8;
constexpr size_t categoryAt = 40;
constexpr size_t descriptionAt = 41;
constexpr size_t authorAt = 137;
constexpr size_t groupCountAt = 169;

// A text field: its bytes up to the first zero byte.
std::string readText(const uint8_t* p, size_t width) {
    // A text that fills its field has no zero byte; the search then ends at p + width and the
    // whole field is taken.
    const uint8_t* end = std::find(p, p + width, uint8_t(0));
    return std::string(reinterpret_cast<const char*>(p), size_t(end - p));
}

// A text field cut after width bytes and padded with zero bytes.
void appendText(std::vector<uint8_t>& out, const std::string& text, size_t width) {
    const size_t n = std::min(text.size(), width);
    out.insert(out.end(), text.begin(), text.begin() + n);
    out.insert(out.end(), width - n, uint8_t(0));
}

// False when the data does not fit the record's 16-bit length.
bool appendRecord(std::vector<uint8_t>& out, uint8_t type, const std::vector<uint8_t>& data) {
    if (data.size() > maxRecordBytes) return false;
    out.push_back(type);
    // The length goes low byte first: 300 bytes are written as 0x2C 0x01.
    le::put16(out, uint16_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return true;
}

// Walks the counted records: the first type-1 record's data becomes the payload, every other
// record goes to extras.
bool readRecords(const std::vector<uint8_t>& c, std::vector<uint8_t>& payload, bool& found,
                 std::vector<PresetImage::ContainerRecord>& extras, std::string& error) {
    // Skips the four magic bytes, the version and the record count, whose presence parseContainer
    // has already checked.
    size_t p = 6;
    for (unsigned r = 0; r < c[5]; ++r) {
        // p moves only over bytes already checked, so it never passes c.size() and this unsigned
        // subtraction cannot wrap.
        if (c.size() - p < 3) {
            error = "malformed container";
            return false;
        }
        const uint8_t type = c[p];
        const size_t length = le::read16(&c[p + 1]);
        p += 3;
        if (c.size() - p < length) {
            error = "malformed container length";
            return false;
        }
        std::vector<uint8_t> data(c.begin() + p, c.begin() + p + length);
        p += length;
        // A second type-1 record becomes an extra. toContainer writes the payload first and the
        // extras after it, so the same record is chosen again on the next read.
        if (type == payloadType && !found) {
            payload = std::move(data);
            found = true;
        } else {
            extras.push_back({type, std::move(data)});
        }
    }
    return true;
}

// Reads blocks of a 16-bit length followed by that many bytes, and leaves p just after the last
// one for readVoiceKeysAndLink. The payload must hold at least minPayloadBytes. On failure the
// image may already hold some groups, and parseContainer discards it.
bool readGroups(const std::vector<uint8_t>& payload, size_t& p, PresetImage& image,
                std::string& error) {
    const int count = payload[groupCountAt];
    for (int e = 1; e <= count; ++e) {
        if (payload.size() - p < 2) {
            error = "truncated voice group list";
            return false;
        }
        const size_t d = le::read16(&payload[p]);
        if (payload.size() - p - 2 < d) {
            error = "truncated voice group";
            return false;
        }
        auto group = VoiceGroupImage::fromBytes(payload.data() + p + 2, d, e, error);
        if (!group) return false;
        image.groups.push_back(std::move(*group));
        p += 2 + d;
    }
    return true;
}

// Both parts are optional, so nothing here fails. A row takes seven bytes, the mark and six key
// values, and reading stops at the first place that does not match. The link is looked for only
// after all four rows; with two rows, a following 0x01 stays unread and ends up in tail.
void readVoiceKeysAndLink(const std::vector<uint8_t>& payload, size_t& p, PresetImage& image) {
    int rows = 0;
    while (rows < voiceKeyRowCount && payload.size() - p >= 7 && payload[p] == voiceKeyRowMark) {
        std::memcpy(image.voiceKeys[rows].data(), &payload[p + 1], 6);
        ++rows;
        p += 7;
    }
    image.voiceKeyRows = rows;
    for (int r = rows; r < voiceKeyRowCount; ++r) image.voiceKeys[r].fill(defaultVoiceKeyRows[r]);
    if (rows == voiceKeyRowCount && payload.size() - p >= 2 && payload[p] == linkMark) {
        image.hasLink = true;
        image.link = (payload[p + 1] & 1) != 0;
        p += 2;
    }
}

// The fixed offsets are read without a length check, so the caller must pass at least
// minPayloadBytes. The steps follow the byte order of the payload, since p tells each where the
// last one stopped.
bool readPayload(const std::vector<uint8_t>& payload, PresetImage& image, std::string& error) {
    std::copy_n(payload.begin(), image.header.size(), image.header.begin());
    image.name = readText(&payload[nameAt], PresetImage::nameBytes);
    image.category = payload[categoryAt];
    image.description = readText(&payload[descriptionAt], PresetImage::descriptionBytes);
    image.author = readText(&payload[authorAt], PresetImage::authorBytes);
    size_t p = PresetImage::minPayloadBytes;
    if (!readGroups(payload, p, image, error)) return false;
    readVoiceKeysAndLink(payload, p, image);
    image.tail.assign(payload.begin() + p, payload.end());
    return true;
}

// The preset payload record's data; empty when a count does not fit its byte.
std::vector<uint8_t> buildPayload(const PresetImage& image) {
    if (image.groups.size() > maxCount) return {};
    std::vector<uint8_t> out(image.header.begin(), image.header.end());
    appendText(out, image.name, PresetImage::nameBytes);
    out.push_back(image.category);
    appendText(out, image.description, PresetImage::descriptionBytes);
    appendText(out, image.author, PresetImage::authorBytes);
    out.push_back(uint8_t(image.groups.size()));
    for (const VoiceGroupImage& g : image.groups) {
        const std::vector<uint8_t> block = g.toBytes();
        if (block.empty()) return {};
        // A block too long for this 16-bit length also makes the payload too long for its record,
        // so appendRecord refuses it and no container is returned.
        le::put16(out, uint16_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    const int rows = std::clamp(image.voiceKeyRows, 0, voiceKeyRowCount);
    for (int r = 0; r < rows; ++r) {
        out.push_back(voiceKeyRowMark);
        out.insert(out.end(), image.voiceKeys[r].begin(), image.voiceKeys[r].end());
    }
    // Written only behind four rows, because the reader looks for the link nowhere else.
    if (rows == voiceKeyRowCount && image.hasLink) {
        out.push_back(linkMark);
        out.push_back(image.link ? 1 : 0);
    }
    out.insert(out.end(), image.tail.begin(), image.tail.end());
    return out;
}

// The header range is half-open, with to one past notePriority, so the comparison depends on the
// order of the groupHeader offsets. Header bytes outside it do not count.
bool sameGroupSound(const VoiceGroupImage& a, const VoiceGroupImage& b) {
    // Unison, hold, external input and note priority: the bytes that shape the sound.
    const auto from = groupHeader::unison, to = groupHeader::notePriority + 1;
    return a.voices == b.voices &&
           std::equal(a.header.begin() + from, a.header.begin() + to, b.header.begin() + from) &&
           a.sound == b.sound;
}

}  // namespace

std::optional<PresetImage> PresetImage::parseContainer(const std::vector<uint8_t>& container,
                                                       std::string& error) {
    if (container.size() < 6 || std::memcmp(container.data(), "O6PR", 4) != 0) {
        error = "not an O6PR container";
        return std::nullopt;
    }
    if (container[4] != 1) {
        error = "container version " + std::to_string(container[4]) + " unsupported";
        return std::nullopt;
    }
    if (container[5] == 0) {
        error = "no preset payload";
        return std::nullopt;
    }
    PresetImage image;
    std::vector<uint8_t> payload;
    bool found = false;
    if (!readRecords(container, payload, found, image.extraRecords, error)) return std::nullopt;
    // A payload below 170 bytes is refused here because readPayload depends on the fixed part
    // being complete.
    if (!found || payload.size() < minPayloadBytes) {
        error = "no preset payload";
        return std::nullopt;
    }
    if (!readPayload(payload, image, error)) return std::nullopt;
    return image;
}

std::optional<PresetImage> PresetImage::parse(const void* data, size_t length, std::string& error,
                                              size_t* inflatedBytes) {
    const std::vector<uint8_t> container = inflate(data, length);
    // Set before any failure return, so the caller learns the cost of a refused stream too.
    if (inflatedBytes) *inflatedBytes = container.empty() ? maxContainerBytes : container.size();
    if (container.empty()) {
        error = "image does not inflate";
        return std::nullopt;
    }
    return parseContainer(container, error);
}

std::vector<uint8_t> PresetImage::toContainer() const {
    const std::vector<uint8_t> payload = buildPayload(*this);
    // The payload record takes one of the 255 countable records, which leaves 254 for extras. A
    // payload that was built is at least 170 bytes long, so empty can only mean failure.
    if (payload.empty() || extraRecords.size() + 1 > maxCount) return {};
    std::vector<uint8_t> out{'O', '6', 'P', 'R', 1, uint8_t(extraRecords.size() + 1)};
    if (!appendRecord(out, payloadType, payload)) return {};
    for (const ContainerRecord& r : extraRecords)
        if (!appendRecord(out, r.type, r.data)) return {};
    return out;
}

std::vector<uint8_t> PresetImage::toDeflated() const {
    const std::vector<uint8_t> container = toContainer();
    // Keeps a failed build empty instead of passing it to deflate as if it were data.
    if (container.empty()) return {};
    return deflate(container);
}

// Groups must match in number and order; the four-iterator std::equal handles lists of different
// length. An absent link counts as link off, since link stays false when none is read and hasLink
// is not compared.
bool PresetImage::sameSound(const PresetImage& other) const {
    return header[presetHeader::unison] == other.header[presetHeader::unison] &&
           header[presetHeader::spare] == other.header[presetHeader::spare] && link == other.link &&
           std::equal(groups.begin(), groups.end(), other.groups.begin(), other.groups.end(),
                      sameGroupSound);
}

// Added rows are overwritten with their defaults, so a new value for such a row must be stored
// after this call. With one row held and rows = 3, row 1 is filled with 127 and row 2 with 0, and
// the count becomes 3. A smaller request changes nothing.
void PresetImage::keepVoiceKeyRows(int rows) {
    const int wanted = std::min(rows, voiceKeyRowCount);
    for (int r = std::max(voiceKeyRows, 0); r < wanted; ++r) voiceKeys[size_t(r)].fill(defaultVoiceKeyRows[r]);
    voiceKeyRows = std::max(voiceKeyRows, wanted);
}

// Header bytes 0, 5, 2 give "1.6.3".
std::string PresetImage::slotName() const {
    const protocol::Slot s = slot();
    return std::to_string(s.bank + 1) + "." + std::to_string(s.sub + 1) + "." + std::to_string(s.num + 1);
}

int PresetImage::activeModulations() const {
    int sum = 0;
    for (const VoiceGroupImage& g : groups) sum += g.activeModulations();
    return sum;
}

}  // namespace orvel6
