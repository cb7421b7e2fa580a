/*
 * Translates between control-change numbers and values and the parameter table: parameterForCc
 * finds a row, choiceForValue turns a received value into a choice, and choiceSendValue gives the
 * value to send for one. The static_asserts check the table's rules while compiling, so a row that
 * breaks one stops the build and the lookups can rely on those rules at run time.
 */
#include "protocol/parameters.h"

#include <algorithm>
#include <string_view>

namespace orvel6::protocol {
namespace {

// The table is hand-written; these checks keep a mistyped row from reaching the instrument.

constexpr bool idsAndCcsUnique() {
    // Ids are compared as string_view because comparing the char pointers would compare addresses,
    // not text.
    for (size_t i = 0; i < parameters.size(); ++i)
        for (size_t j = i + 1; j < parameters.size(); ++j)
            if (std::string_view(parameters[i].id) == parameters[j].id || parameters[i].cc == parameters[j].cc)
                return false;
    return true;
}

// Checks both directions: a filled entry must lead to a row with that CC, and a row must be found
// under its own CC. If two rows shared a CC, ccRows would keep the later one and the earlier would
// fail the second loop.
constexpr bool ccIndexIsExactInverse() {
    constexpr std::array<int, ccIndexSize> rows = table::ccRows();
    size_t filled = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] < 0) continue;
        ++filled;
        if (parameters[size_t(rows[i])].cc != int(i) + firstParameterCc) return false;
    }
    for (size_t r = 0; r < parameters.size(); ++r) {
        int cc = parameters[r].cc;
        if (cc < firstParameterCc || cc > lastParameterCc || rows[size_t(cc - firstParameterCc)] != int(r))
            return false;
    }
    return filled == parameters.size();
}

constexpr bool rowIsWellFormed(const Parameter& p) {
    if (p.kind < kindContinuous || p.kind > kindChoice) return false;
    if (p.valueIndex < -1 || p.valueIndex > 31 || p.lfo < -1 || p.lfo > 3) return false;
    if (p.defaultValue < -1 || p.defaultValue > 127) return false;
    if ((p.kind == kindChoice) != (p.choiceCount > 0) || p.choiceCount > maxChoices) return false;
    for (int i = p.choiceCount; i < maxChoices; ++i)
        if (p.sendValues[i] != -1 || p.upperBounds[i] != -1) return false;
    return true;
}

// Receive thresholds rise strictly and the last one is 127, so every 7-bit value selects a choice;
// each choice's own send value selects that choice again.
constexpr bool choicesRoundTrip(const Parameter& p) {
    if (p.choiceCount == 0) return true;
    if (p.upperBounds[p.choiceCount - 1] != 127) return false;
    for (int i = 0; i < p.choiceCount; ++i) {
        // A choice's zone starts one above the previous bound: for pitchbendDepth, choice 1 covers
        // 22 to 42 and holds its send value 25.
        int low = i == 0 ? 0 : p.upperBounds[i - 1] + 1;
        if (p.upperBounds[i] < low || p.sendValues[i] < low || p.sendValues[i] > p.upperBounds[i]) return false;
    }
    return true;
}

constexpr bool allRows(bool (*check)(const Parameter&)) {
    return std::all_of(parameters.begin(), parameters.end(), check);
}

// Each detach range is exactly the values of its zone, so the ranges and the zone rule agree.
constexpr bool detachRangesMatchZones() {
    for (int v = 0; v <= 127; ++v) {
        DetachZone z = detachZoneForValue(v);
        const DetachButton& b = detachButtons[size_t(z.button)];
        // Value 10 gives zone 10 * 12 / 128 = 0, button 0 attached; value 11 gives zone 1, button
        // 0 detached, just where the range 11..21 begins.
        if (b.detached.contains(v) != z.detached || b.attached.contains(v) == z.detached) return false;
        for (size_t other = 0; other < detachButtons.size(); ++other)
            if (other != size_t(z.button) &&
                (detachButtons[other].detached.contains(v) || detachButtons[other].attached.contains(v)))
                return false;
    }
    return true;
}

static_assert(parameters.size() == 76);
static_assert(idsAndCcsUnique(), "parameter ids and CC numbers are unique");
static_assert(ccIndexIsExactInverse(), "the CC index holds every row under its own CC and nothing else");
static_assert(allRows(rowIsWellFormed), "every row's fields are in range; unused choice cells are empty");
static_assert(allRows(choicesRoundTrip), "choice thresholds rise to 127 and hold their send values");
static_assert(detachRangesMatchZones(), "detach ranges are the twelve CC 9 zones");

}  // namespace

// CC 9 lies inside the range but has no row, so it gives null here; detachZoneForValue interprets
// its values.
const Parameter* parameterForCc(int cc) {
    if (cc < firstParameterCc || cc > lastParameterCc) return nullptr;
    return ccIndex[size_t(cc - firstParameterCc)];
}

// Value 50 on pitchbendDepth passes the bounds 21 and 42 and stops at 63, which is choice 2.
int choiceForValue(const Parameter& p, int value7) {
    if (p.choiceCount <= 0) return 0;
    int count = std::min(p.choiceCount, maxChoices);
    for (int i = 0; i < count; ++i)
        if (p.upperBounds[size_t(i)] >= value7) return i;
    return count - 1;
}

// Choice 9 on the three-choice range row is clamped to 2 and sends 84.
int choiceSendValue(const Parameter& p, int choice) {
    if (p.choiceCount <= 0) return 0;
    int count = std::min(p.choiceCount, maxChoices);
    return p.sendValues[size_t(std::clamp(choice, 0, count - 1))];
}

}  // namespace orvel6::protocol
