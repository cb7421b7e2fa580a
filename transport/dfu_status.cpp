/*
 * Decodes a GETSTATUS answer into a Status by testing the transfer, the length, the number ranges
 * and the reported condition in that order, so ok is set only when all four pass.
 */
#include "transport/dfu_status.h"

namespace orvel6 {
namespace {

constexpr const char* statusNames[16] = {
    "OK",         "errTARGET",  "errFILE",   "errWRITE",    "errERASE",  "errCHECK_ERASED",
    "errPROG",    "errVERIFY",  "errADDRESS", "errNOTDONE", "errFIRMWARE", "errVENDOR",
    "errUSBR",    "errPOR",     "errUNKNOWN", "errSTALLEDPKT",
};

constexpr int highestStatus = 15;
constexpr int highestState = 10;

}  // namespace

const char* dfu::statusName(int status)
{
    return status >= 0 && status <= highestStatus ? statusNames[status] : "";
}

Status parseStatus(const InResult& answer)
{
    Status s;
    if (!answer.ok) {
        s.error = "GETSTATUS failed: " + answer.error;
        return s;
    }
    if (answer.data.size() < static_cast<size_t>(dfu::statusAnswerBytes)) {
        s.error = "GETSTATUS answered " + std::to_string(answer.data.size()) + " bytes";
        s.malformed = true;
        return s;
    }
    const std::vector<uint8_t>& d = answer.data;
    s.status = d[0];
    // The low byte comes first: 2C 01 00 gives 300 ms. Three bytes fill at most 24 bits, so the
    // int cannot turn negative.
    s.pollTimeout = d[1] | (d[2] << 8) | (d[3] << 16);
    s.state = d[4];
    if (s.status > highestStatus || s.state > highestState) {
        s.error = "invalid DFU status (" + std::to_string(s.status) + ", " + std::to_string(s.state) + ")";
        s.malformed = true;
        return s;
    }
    // The numbers stay filled in and malformed stays false here, which lets a caller tell a
    // reported error from a garbled answer.
    if (s.status != dfu::statusOk || s.state == dfu::stateError) {
        s.error = std::string("the bootloader reports ") + dfu::statusName(s.status) +
                  (s.state == dfu::stateError ? " (error state)" : "");
        return s;
    }
    s.ok = true;
    return s;
}

}  // namespace orvel6
