/*
 * A fake MIDI library whose ports hold no state of their own that matters to a test: backend,
 * input and output all work on one shared record of names, messages and failure switches. Opening
 * an input stores its receive function there, and deliver calls it; sending through an output
 * appends to a list and wakes any waiter. Shared ownership keeps the record alive until the last
 * port is gone. One mutex covers it all.
 */
#include "support/fake_midi_backend.h"

namespace orvel6 {
namespace {

class FakeInput : public MidiInputPort {
public:
    explicit FakeInput(std::shared_ptr<FakeMidiPorts> p) : ports(std::move(p)) {}
    ~FakeInput() override {
        // Under the lock that deliver holds while it calls: no delivery follows the close.
        std::lock_guard<std::mutex> lock(ports->mutex);
        ports->receive = nullptr;
        // Back to -1, the value that means no input is open.
        ports->inputPort = -1;
    }
    std::shared_ptr<FakeMidiPorts> ports;
};

class FakeOutput : public MidiOutputPort {
public:
    FakeOutput(std::shared_ptr<FakeMidiPorts> p, int n) : ports(std::move(p)), serial(n) {}
    void send(const std::vector<uint8_t>& bytes) override {
        {
            std::lock_guard<std::mutex> lock(ports->mutex);
            ports->sent.push_back({serial, bytes, std::chrono::steady_clock::now()});
        }
        // Notified after the lock is released, so the woken waiter can take the mutex at once.
        ports->sentCv.notify_all();
    }
    std::shared_ptr<FakeMidiPorts> ports;
    int serial;
};

class FakeBackend : public MidiBackend {
public:
    explicit FakeBackend(std::shared_ptr<FakeMidiPorts> p) : ports(std::move(p)) {}

    std::vector<std::string> inputNames() override {
        std::lock_guard<std::mutex> lock(ports->mutex);
        return ports->inputs;
    }
    std::vector<std::string> outputNames() override {
        std::lock_guard<std::mutex> lock(ports->mutex);
        return ports->outputs;
    }
    std::unique_ptr<MidiInputPort> openInput(int index, Receive receive) override {
        std::lock_guard<std::mutex> lock(ports->mutex);
        // Checked before anything is stored, so a failed open leaves the receive function and port
        // index as they were.
        if (ports->failInputOpen) return nullptr;
        ports->receive = std::move(receive);
        ports->inputPort = index;
        // There is one receive slot, so an earlier input must be destroyed before the next is
        // opened; its destructor would otherwise clear the new function.
        return std::make_unique<FakeInput>(ports);
    }
    std::unique_ptr<MidiOutputPort> openOutput(int index) override {
        std::lock_guard<std::mutex> lock(ports->mutex);
        if (ports->failOutputOpen) return nullptr;
        // Raised before use, so the first output is 1. A refused open uses up no number.
        return std::make_unique<FakeOutput>(ports, ++ports->outputsOpened);
    }

    std::shared_ptr<FakeMidiPorts> ports;
};

}  // namespace

bool FakeMidiPorts::deliver(const std::vector<uint8_t>& message) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!receive) return false;
    // Runs with the mutex held, so the receive function must not send, close the input or call
    // other locking methods here on this thread; the mutex is not recursive and would deadlock.
    receive(message);
    return true;
}

std::vector<FakeMidiPorts::Sent> FakeMidiPorts::sentMessages() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent;
}

std::vector<std::vector<uint8_t>> FakeMidiPorts::sentBytes() {
    std::vector<std::vector<uint8_t>> out;
    for (auto& s : sentMessages()) out.push_back(s.bytes);
    return out;
}

void FakeMidiPorts::clearSent() {
    std::lock_guard<std::mutex> lock(mutex);
    sent.clear();
}

bool FakeMidiPorts::waitForSent(size_t count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    // Counts what the list holds now, so clearSent starts the count again. If enough messages are
    // already there it returns at once.
    return sentCv.wait_for(lock, limit, [&] { return sent.size() >= count; });
}

int FakeMidiPorts::openInputPort() {
    std::lock_guard<std::mutex> lock(mutex);
    return inputPort;
}

std::unique_ptr<MidiBackend> makeFakeMidiBackend(std::shared_ptr<FakeMidiPorts> ports) {
    return std::make_unique<FakeBackend>(std::move(ports));
}

}  // namespace orvel6
