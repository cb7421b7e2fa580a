// The link to the instrument: construction, port changes, the version handshake, the keepalive,
// pacing, and the reading of the edit buffer.
#include "session/device_session.h"

#include "transport/firmware_installer.h"

namespace orvel6 {

using protocol::Cmd;

DeviceSession::DeviceSession(DeviceModel& m, Transport& t, Host& h, std::function<void()> cb)
    : model(m), transport(t), host(h), onChanged(std::move(cb)) {
    transport.listeners.push_back(this);
    model.firmwareUpdate.available = host.usb() != nullptr;
    if (transport.isOpen()) portChanged(true, transport.portName());
}

DeviceSession::~DeviceSession() {
    host.cancel(keepaliveTimer);
    ++generation;
    alive.reset();
    if (model.subscribed && transport.isOpen()) send(Cmd::SUBSCRIBE, {0});
    auto& ls = transport.listeners;
    for (auto it = ls.begin(); it != ls.end();) it = *it == this ? ls.erase(it) : it + 1;
}

void DeviceSession::changed() {
    if (onChanged) onChanged();
}

void DeviceSession::send(Cmd cmd, const std::vector<uint8_t>& payload) {
    transport.sendSysEx(protocol::number(cmd), 0, 0, 0, payload);
}

void DeviceSession::sendSlot(Cmd cmd, Slot slot, const std::vector<uint8_t>& payload) {
    transport.sendSysEx(protocol::number(cmd), slot[0], slot[1], slot[2], payload);
}

void DeviceSession::portChanged(bool, const std::string&) {}

}  // namespace orvel6
