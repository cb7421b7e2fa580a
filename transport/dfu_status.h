// Results of the installer's USB operations and the decoding of a DFU_GETSTATUS answer.
#pragma once

#include "transport/usb.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvel6 {

struct OpenResult {
    bool ok = false;
    UsbDeviceInfo info;
    std::string error;
};

struct InResult {
    bool ok = false;
    std::vector<uint8_t> data;
    std::string error;
};

struct OutResult {
    bool ok = false;
    std::string error;
};

struct Status {
    bool ok = false;
    int status = 0;       // bStatus
    int state = 0;        // bState
    int pollTimeout = 0;  // bwPollTimeout, milliseconds
    std::string error;
    bool malformed = false;  // too short, or numbers out of range
    bool timedOut = false;   // set only when a wait's time budget ran out
};

namespace dfu {

constexpr uint8_t requestDnload = 1;
constexpr uint8_t requestGetStatus = 3;
constexpr uint8_t requestClrStatus = 4;
constexpr uint8_t requestAbort = 6;
constexpr int statusAnswerBytes = 6;

constexpr int stateIdle = 2;
constexpr int stateDnloadSync = 3;
constexpr int stateDnBusy = 4;
constexpr int stateDnloadIdle = 5;
constexpr int stateError = 10;

constexpr int statusOk = 0;
constexpr int statusErrUnknown = 14;

// The bStatus name as DFU 1.1 spells it; status must be 0..15.
const char* statusName(int status);

}  // namespace dfu

Status parseStatus(const InResult& answer);

}  // namespace orvel6
