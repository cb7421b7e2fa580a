/*
 * Simulates a USB DFU loader with the DfuSe commands: a state machine over an in-memory flash,
 * driven by the fake host's clock. Each call is recorded by begin, judged against the current
 * state, and answered later through finish, so a caller may have only one request outstanding. A
 * download is merely stored; the next status request starts its busy time, and a status request
 * after that time carries it out on the flash. Tests steer it through options, scripted status
 * answers and the hooks refuse, hangs and finishWith.
 */
#include "support/dfuse_fake.h"

#include "transport/dfu_status.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel6 {
namespace {

constexpr int vendorId = 0x0483;
constexpr int productRomLoader = 0xDF11;
constexpr int productOwnBootloader = 0xDF00;

constexpr uint8_t dnload = dfu::requestDnload;
constexpr uint8_t getStatus = dfu::requestGetStatus;
constexpr uint8_t clrStatus = dfu::requestClrStatus;
constexpr uint8_t abortRequest = dfu::requestAbort;

constexpr int dfuIdle = dfu::stateIdle;
constexpr int dnloadSync = dfu::stateDnloadSync;
constexpr int dnBusy = dfu::stateDnBusy;
constexpr int dnloadIdle = dfu::stateDnloadIdle;
constexpr int manifestSync = 6;
constexpr int manifest = 7;
constexpr int dfuError = dfu::stateError;

// These are the bStatus codes of the USB DFU standard.
constexpr int errTarget = 1;
constexpr int errProg = 6;
constexpr int errAddress = 8;
constexpr int errUnknown = 14;
constexpr int errStalledPkt = 15;

constexpr int busyForeverPollMs = 100;
const char* const stallText = "Pipe error";
const char* const goneText = "No such device (it may have been disconnected)";

}  // namespace

bool DfuseFake::isCommand(const Request& op, uint8_t code, size_t size)
{
    // Commands travel in block 0 and are told apart by first byte and exact length: 0x41 alone
    // erases everything, 0x41 with four address bytes erases one sector.
    return op.value == 0 && size > 0 && op.data.size() == size && op.data[0] == code;
}

uint32_t DfuseFake::commandAddress(const Request& op)
{
    const std::vector<uint8_t>& c = op.data;
    // The address follows the command byte, lowest byte first: 21 00 00 01 08 gives 0x08010000.
    // The top byte is widened to unsigned before the shift, which could otherwise run into the
    // sign bit.
    return c.size() < 5 ? 0 : c[1] | (c[2] << 8) | (c[3] << 16) | (static_cast<uint32_t>(c[4]) << 24);
}

// flash takes its fill byte from the member options, so options has to stay declared before flash
// in the class.
DfuseFake::DfuseFake(FakeHost& fakeHost, Options opts)
    : state(opts.startState),
      status(opts.startStatus),
      host(fakeHost),
      options(std::move(opts)),
      flash(flashBytes, options.flashFill)
{
}

DfuseFake::Answer DfuseFake::statusAnswer(int bStatus, int bState, int pollTimeoutMs)
{
    const auto poll = static_cast<uint32_t>(pollTimeoutMs);
    // Six bytes: status, a 24-bit poll time with the lowest byte first, state, and a string index
    // of 0. A poll time of 300 ms becomes 2C 01 00.
    return {true,
            {static_cast<uint8_t>(bStatus), static_cast<uint8_t>(poll), static_cast<uint8_t>(poll >> 8),
             static_cast<uint8_t>(poll >> 16), static_cast<uint8_t>(bState), 0},
            {}};
}

void DfuseFake::begin(Request request)
{
    // An overlapping request is an error of the calling code, so the test run ends at once instead
    // of continuing with mixed-up answers.
    if (outstanding) {
        std::fprintf(stderr, "DfuseFake: a request was made while another was outstanding\n");
        std::abort();
    }
    outstanding = true;
    request.atMs = host.nowMs();
    requests.push_back(std::move(request));
}

template <class Fn>
void DfuseFake::finish(Fn fn)
{
    // The flag is cleared before the callback runs, so the callback may start the next request
    // itself. The posted function captures this, so the fake must outlive it.
    host.post([this, fn = std::move(fn)] {
        outstanding = false;
        fn();
    });
}

std::string DfuseFake::checkTransfer(const Request& request)
{
    if (gone)
        return goneText;
    if (!isOpen)
        return "no device open";
    return refuse ? refuse(request) : std::string();
}

void DfuseFake::open(OpenDone done)
{
    begin({Kind::open});
    ++opens;
    // opens already includes this attempt: with 0 the first open succeeds, with 2 the third, and
    // with a negative value none does.
    const bool appears = !gone && options.opensBeforeAppearing >= 0 && opens > options.opensBeforeAppearing;
    if (!appears) {
        finish([done = std::move(done), error = options.openError] { done(false, UsbDeviceInfo(), error); });
        return;
    }
    isOpen = true;
    UsbDeviceInfo info;
    info.vendorId = vendorId;
    info.productId = options.romLoader ? productRomLoader : productOwnBootloader;
    info.serial = "FAKE0001";
    info.romLoader = options.romLoader;
    finish([done = std::move(done), info] { done(true, info, std::string()); });
}

void DfuseFake::controlOut(uint8_t request, uint16_t value, const std::vector<uint8_t>& data, OutDone done)
{
    Request r{Kind::out, request, value, data};
    begin(r);
    std::string error = checkTransfer(r);
    // A download is taken only when idle or between blocks, a clear only in the error state, and
    // an abort at any time except while busy. An error from checkTransfer leaves the state alone;
    // a request that does not fit changes it.
    const bool acceptable = request == dnload ? state == dfuIdle || state == dnloadIdle
                            : request == clrStatus ? state == dfuError
                            : request == abortRequest ? state != dnBusy
                                                      : false;
    if (error.empty() && !acceptable) {
        // A request the loader cannot take in its state stalls and leaves it in dfuERROR.
        state = dfuError;
        status = errStalledPkt;
        error = stallText;
    } else if (error.empty() && request == dnload) {
        pending = r;
        // An empty download is the request to leave; the state goes to manifestation and nothing
        // is written.
        state = data.empty() ? manifestSync : dnloadSync;
    } else if (error.empty()) {
        // A stored download that is aborted before its first status request never reaches the
        // flash.
        pending.reset();
        state = dfuIdle;
        status = 0;
    }
    finish([done = std::move(done), error] { done(error.empty(), error); });
}

void DfuseFake::controlIn(uint8_t request, uint16_t value, int length, InDone done)
{
    Request r{Kind::in, request, value, {}, length};
    begin(r);
    const std::string error = checkTransfer(r);
    Answer answer;
    if (!error.empty()) {
        answer = {false, {}, error};
    } else if (request != getStatus) {
        state = dfuError;
        status = errStalledPkt;
        answer = {false, {}, stallText};
    } else if (!statusAnswers.empty()) {
        // A scripted answer replaces the state machine for this request: no download starts or
        // completes, and time already running goes on.
        answer = statusAnswers.front();
        statusAnswers.pop_front();
    } else {
        answer = statusNow();
    }
    if (answer.ok && answer.data.size() > static_cast<size_t>(std::max(0, length)))
        answer.data.resize(static_cast<size_t>(std::max(0, length)));
    finish([done = std::move(done), answer] { done(answer.ok, answer.data, answer.error); });
}

void DfuseFake::close(CloseDone done)
{
    begin({Kind::close});
    // Only the connection ends; state, pending download and flash are kept for the next open.
    isOpen = false;
    finish([done = std::move(done)] { done(true, std::string()); });
}

DfuseFake::Answer DfuseFake::statusNow()
{
    const double now = host.nowMs();
    if (state == dnloadSync) {
        // The loader starts the request at the first status request after it.
        const Request& op = *pending;
        // Data blocks take their size divided by the programming speed, rounded up: 2048 bytes at
        // 100 per ms take (2048 + 99) / 100 = 21 ms. bytesPerMs must therefore not be 0.
        pendingMs = isCommand(op, 0x41, 1)   ? options.massEraseMs
                    : isCommand(op, 0x41, 5) ? options.sectorEraseMs
                    : op.value >= 2 ? static_cast<int>((op.data.size() + options.bytesPerMs - 1) / options.bytesPerMs)
                                    : options.commandMs;
        busyUntil = now + pendingMs;
        hanging = hangs && hangs(op);
        deviceTimeMs += pendingMs;
        // The status request that starts the work always reports busy, even for a duration of 0;
        // completion needs another one.
        state = dnBusy;
    } else if (state == dnBusy && !hanging && now >= busyUntil) {
        complete();
    } else if (state == manifestSync) {
        // The loader vanishes during this status request, so leaving shows up as a failed
        // transfer, and later transfers and opens fail too.
        if (options.disappearAfterLeave) {
            gone = true;
            isOpen = false;
            return {false, {}, goneText};
        }
        state = manifest;
    }
    // Rounded up, so that a caller who waits exactly this long finds the work due: 0.4 ms left is
    // reported as 1. A hanging operation reports the same wait each time and never completes.
    const int poll = state != dnBusy        ? 0
                     : hanging ? busyForeverPollMs
                                           : std::max(0, static_cast<int>(std::ceil(busyUntil - now)));
    return statusAnswer(status, state, poll);
}

void DfuseFake::complete()
{
    // A nonzero status from the hook takes the place of the operation, so the flash stays as it
    // was.
    const int forced = finishWith ? finishWith(*pending) : 0;
    const int result = forced != 0 ? forced : apply(*pending);
    pending.reset();
    state = result == 0 ? dnloadIdle : dfuError;
    status = result;
}

int DfuseFake::apply(const Request& op)
{
    if (isCommand(op, 0x41, 1)) {
        std::fill(flash.begin(), flash.end(), 0xFF);
        return 0;
    }
    if (isCommand(op, 0x41, 5)) {
        const uint32_t address = commandAddress(op);
        // The lower bound is tested first because the unsigned subtraction would wrap for an
        // address below the flash. The address must be the exact start of a sector.
        if (address < flashBase || address - flashBase >= flashBytes || (address - flashBase) % sectorBytes != 0)
            return errTarget;
        std::fill_n(flash.begin() + (address - flashBase), sectorBytes, 0xFF);
        return 0;
    }
    if (isCommand(op, 0x21, 5)) {
        // The pointer is stored unchecked; an address outside the flash shows up only when a block
        // is programmed.
        pointer = commandAddress(op);
        return 0;
    }
    if (op.value < 2)
        return errTarget;
    // Tested before block 2 sets the transfer size, so a refused block cannot change it.
    if (op.data.size() > static_cast<size_t>(options.largestBlock))
        return errUnknown;
    // Block 2 fixes the size by which later blocks are placed, so a shorter last block still lands
    // correctly. With 2048 bytes, block 4 goes to the pointer plus (4 - 2) * 2048 = 4096.
    if (op.value == 2)
        transferSize = op.data.size();
    if (transferSize == 0)
        return errAddress;
    return program(pointer + static_cast<uint32_t>((op.value - 2) * transferSize), op.data);
}

int DfuseFake::program(uint32_t address, const std::vector<uint8_t>& data)
{
    if (address < flashBase || address - flashBase + data.size() > flashBytes)
        return errAddress;
    auto at = flash.begin() + (address - flashBase);
    // Programming needs erased bytes throughout the range. Writing the same data twice fails too,
    // and on failure nothing is copied.
    if (!std::all_of(at, at + static_cast<ptrdiff_t>(data.size()), [](uint8_t b) { return b == 0xFF; }))
        return errProg;
    std::copy(data.begin(), data.end(), at);
    return 0;
}

std::vector<uint8_t> DfuseFake::flashAt(uint32_t address, size_t length) const
{
    // A range that leaves the flash gives an empty result, not a shortened one.
    if (address < flashBase || address - flashBase + length > flashBytes)
        return {};
    const auto at = flash.begin() + (address - flashBase);
    return {at, at + static_cast<ptrdiff_t>(length)};
}

size_t DfuseFake::count(Kind kind, int request) const
{
    // A negative request matches every request of that kind. Refused and stalled ones count as
    // well, since they are recorded before they are judged.
    return static_cast<size_t>(std::count_if(requests.begin(), requests.end(), [&](const Request& r) {
        return r.kind == kind && (request < 0 || r.request == request);
    }));
}

std::vector<DfuseFake::Request> DfuseFake::downloads() const
{
    std::vector<Request> out;
    // In the order made, commands and the empty leave request included, not just data blocks.
    std::copy_if(requests.begin(), requests.end(), std::back_inserter(out),
                 [](const Request& r) { return r.kind == Kind::out && r.request == dnload; });
    return out;
}

}  // namespace orvel6
