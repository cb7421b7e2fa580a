// A DfuSe loader behind the Usb interface: DFU states and statuses, poll time-outs, erase and
// write times on the FakeHost clock, a 2 MiB flash that erases to 0xFF in 128 KiB sectors and
// programs only erased bytes, a largest block size, and failure injection. Every completion
// arrives through the host's poster, never inline; a second request while one is outstanding
// aborts the test program.
#pragma once

#include "support/fake_host.h"
#include "transport/usb.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel6 {

class DfuseFake : public Usb {
public:
    static constexpr uint32_t flashBase = 0x08000000;
    static constexpr uint32_t flashBytes = 0x200000;
    static constexpr uint32_t sectorBytes = 0x20000;

    struct Options {
        bool romLoader = false;
        int largestBlock = 2048;
        int sectorEraseMs = 500;
        int massEraseMs = 20000;
        int commandMs = 1;      // set address
        int bytesPerMs = 100;   // programming speed
        int opensBeforeAppearing = 0;  // failed opens before the device shows up; -1: never
        std::string openError = "no ORVEL 6 in update mode on USB";
        bool disappearAfterLeave = true;  // the loader restarts at the leave request
        int startState = 2;              // dfuIDLE
        int startStatus = 0;
        uint8_t flashFill = 0x00;  // what the flash holds before anything is erased
    };

    enum class Kind { open, out, in, close };
    struct Request {
        Kind kind = Kind::open;
        uint8_t request = 0;
        uint16_t value = 0;
        std::vector<uint8_t> data;
        int length = 0;
        double atMs = 0;
    };

    DfuseFake(FakeHost& host, Options options);
    explicit DfuseFake(FakeHost& host) : DfuseFake(host, Options()) {}

    void open(OpenDone done) override;
    void controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t>& data, OutDone done) override;
    void controlIn(uint8_t request, uint16_t value, int length, InDone done) override;
    void close(CloseDone done) override;

    // Failure injection. refuse: a non-empty text fails that request's transfer with the text.
    // statusAnswers: raw answers given to the next DFU_GETSTATUS requests instead of the loader's
    // own (ok false for a failed transfer). finishWith: the bStatus that a download request ends
    // with instead of its own result (0 keeps the result).
    std::function<std::string(const Request&)> refuse;
    struct Answer {
        bool ok = true;
        std::vector<uint8_t> data;
        std::string error;
    };
    std::deque<Answer> statusAnswers;
    std::function<int(const Request&)> finishWith;
    // True for a download request that keeps the loader busy for ever.
    std::function<bool(const Request&)> hangs;

    static Answer statusAnswer(int status, int state, int pollTimeoutMs = 0);
    // A DfuSe command in download block 0: its code byte and length; the address it carries.
    static bool isCommand(const Request& op, uint8_t code, size_t size);
    static uint32_t commandAddress(const Request& op);

    std::vector<uint8_t> flashAt(uint32_t address, size_t length) const;
    size_t count(Kind kind, int request = -1) const;
    // Download requests (DFU_DNLOAD) in order, without the status traffic around them.
    std::vector<Request> downloads() const;

    std::vector<Request> requests;
    double deviceTimeMs = 0;  // the loader's own time: the sum of its operations' durations
    int state;
    int status;
    bool isOpen = false;
    bool gone = false;

private:
    void begin(Request request);
    template <class Fn>
    void finish(Fn fn);
    std::string checkTransfer(const Request& request);
    void download(const Request& request);
    Answer statusNow();
    void complete();
    int apply(const Request& op);
    int program(uint32_t address, const std::vector<uint8_t>& data);

    FakeHost& host;
    Options options;
    std::vector<uint8_t> flash;
    bool outstanding = false;
    int opens = 0;
    uint32_t pointer = flashBase;
    size_t transferSize = 0;
    std::optional<Request> pending;  // the download request the loader is working on
    bool hanging = false;
    int pendingMs = 0;
    double busyUntil = 0;
};

}  // namespace orvel6
