// DFU_GETSTATUS answers from the USB device: six bytes that drive every step of the firmware
// installer, decoded into a status that is either usable or says why not.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_seeds.h"
#include "transport/dfu_status.h"

namespace {

using orvel6::fuzz::Seeds;
namespace dfu = orvel6::dfu;

void check(bool ok) {
    if (!ok) std::abort();
}

Seeds seeds() {
    return {
        {0, 0, 0, 0, 2, 0},              // idle
        {0, 0x34, 0x12, 0xAB, 4, 0},     // busy, with a 24-bit poll time-out
        {0, 10, 0, 0, 5, 0, 99, 99},     // bytes after the sixth
        {0, 0, 0, 0, 2},                 // one byte short
        {},
        {16, 0, 0, 0, 2, 0},             // bStatus out of range
        {0, 0, 0, 0, 11, 0},             // bState out of range
        {0, 0, 0, 0, 10, 0},             // OK in the error state
        {3, 0, 0, 0, 5, 0},              // errWRITE
        {14, 0xFF, 0xFF, 0xFF, 10, 0xFF},  // errUNKNOWN in the error state
    };
}

}  // namespace

ORVEL6_FUZZ_SEEDS(seeds)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const orvel6::Status s = orvel6::parseStatus({true, std::vector<uint8_t>(data, data + size), {}});
    check(!s.timedOut);
    check(s.ok == s.error.empty());
    check(s.pollTimeout >= 0 && s.pollTimeout <= 0xFFFFFF);
    if (size < size_t(dfu::statusAnswerBytes)) check(s.malformed && !s.ok);
    if (s.malformed) {
        check(!s.ok);
    } else if (size >= size_t(dfu::statusAnswerBytes)) {
        // A well-formed answer names its status, and the installer may index by it.
        check(*dfu::statusName(s.status) != '\0');
        check(s.status == data[0] && s.state == data[4]);
        check(s.state >= 0 && s.state <= dfu::stateError);
    }
    if (s.ok) check(s.status == dfu::statusOk && s.state != dfu::stateError && !s.malformed);
    return 0;
}
