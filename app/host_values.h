// The host's side of a synthesizer parameter: its normalized value 0..1, and the recent values
// this program wrote itself, so that the host's echo of a write is not taken for a move.
#pragma once

#include <array>

#include "protocol/parameters.h"

namespace orvel6 {

// The instrument value (what DeviceModel::parameterValue gives) of a host value.
int hostToValue(const protocol::Parameter& row, double normalized);
// The host value of an instrument value.
double valueToHost(const protocol::Parameter& row, int value);

// The last 64 values written to the host for one parameter; the oldest is overwritten.
class EchoRing {
public:
    static constexpr int size = 64;
    // A host report within this long of a write of the same value is that write's echo.
    static constexpr double windowMs = 2000.0;

    void add(int value, double atMs);
    bool isEcho(int value, double nowMs) const;

private:
    struct EchoEntry {
        int value = 0;
        double atMs = 0;
        bool used = false;
    };
    std::array<EchoEntry, size> entries{};
    int head = 0;
};

}  // namespace orvel6
