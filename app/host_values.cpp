/*
 * Converts between the host's normalized values and the instrument's integers according to the
 * parameter's kind, and remembers recent writes with their times so that a matching report can be
 * recognised as an echo.
 */
#include "app/host_values.h"

#include <algorithm>
#include <cmath>

#include "model/scaling.h"

namespace orvel6 {
namespace {

// Choices map onto 0..n-1; rows of fewer than three entries scale by 1.
int choiceSpan(const protocol::Parameter& row) { return row.choiceCount < 3 ? 1 : row.choiceCount - 1; }

}  // namespace

int hostToValue(const protocol::Parameter& row, double normalized) {
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (std::isnan(normalized)) normalized = 0.0;
    switch (row.kind) {
    case protocol::kindSwitch:
        return normalized >= 0.5 ? 1 : 0;
    case protocol::kindChoice: {
        // Clamped before the conversion, so that no host value can overflow it.
        const double m = std::round(std::clamp(normalized, -1.0, 2.0) * choiceSpan(row));
        // With 5 choices the span is 4: 0.6 gives 2.4, rounded to 2, and valueToHost() returns 0.5
        // for it.
        if (m < 0 || row.choiceCount < 2) return 0;
        return std::min(int(m), row.choiceCount - 1);
    }
    default:
        return floatTo7bit(float(normalized));
    }
}

double valueToHost(const protocol::Parameter& row, int value) {
    switch (row.kind) {
    case protocol::kindSwitch:
        return value != 0 ? 1.0 : 0.0;
    case protocol::kindChoice:
        return double(value) / choiceSpan(row);
    default:
        return double(sevenBitToFloat(value));
    }
}

void EchoRing::add(int value, double atMs) {
    entries[size_t(head)] = {value, atMs, true};
    head = (head + 1) % size;
}

bool EchoRing::isEcho(int value, double nowMs) const {
    return std::any_of(entries.begin(), entries.end(), [&](const EchoEntry& e) {
        // A match does not use up the entry, so repeated echoes are recognised too. The used flag
        // keeps blank entries from matching value 0 near clock zero.
        return e.used && e.value == value && nowMs - e.atMs <= windowMs;
    });
}

}  // namespace orvel6
