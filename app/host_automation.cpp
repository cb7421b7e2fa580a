// Host automation: the host's moves become parameter edits, the model's values are written back
// to the host, and the host's echoes of those writes are told apart from moves.
#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "app/instance.h"
#include "session/device_session.h"

namespace orvel6 {
namespace {

const protocol::Parameter& row(int index) { return protocol::parameters[size_t(index)]; }

}  // namespace

void Instance::hostParamChanged(int index) {
    if (index < 0 || index >= hostParameterCount) return;
    if (applyingHostValues.load()) return;
    hostMoved[size_t(index)].store(true);
}

void Instance::notifyModelChanged() {
    hostMidiEnabled.store(model.hostMidiIn);
    if (holdHostSync) {
        hostSyncOwed = true;
    } else {
        syncHostParameters();
    }
    modelDirty = true;
}

int Instance::automationGroup() const {
    if (model.automationTarget >= 0) return model.automationTarget;
    return model.selectedGroups.empty() ? 0 : *model.selectedGroups.begin();
}

int Instance::hostValue(int index) { return hostToValue(row(index), shell.hostNormalized(index)); }

void Instance::pushToHost(int index, int value) {
    shell.setHostNormalized(index, valueToHost(row(index), value));
    if (index >= 0 && index < synthParameterCount) echo[size_t(index)].add(value, nowMs());
}

void Instance::syncHostParameters() {
    if (!model.editBuffer) return;
    const int g = automationGroup();
    applyingHostValues.store(true);
    for (int i = 0; i < synthParameterCount; ++i) {
        // A move not read yet is left to the next tick, which compares it with the model: a change
        // from the instrument in between would otherwise write the old value over it.
        if (hostMoved[size_t(i)].load()) continue;
        const int v = model.parameterValue(g, row(i));
        if (hostValue(i) != v) pushToHost(i, v);
    }
    applyingHostValues.store(false);
}

void Instance::takeHostTransport() {
    if (!hostTransportChanged.exchange(false)) return;
    model.hostPlaying = hostRunning.load();
    model.hostBpm = hostTempoTenths.load() / 10.0;
    notifyModelChanged();
}

void Instance::setTransport(bool running, double tempo) {
    // Clamped before the conversion: a host may report any tempo.
    const double tenths = std::isnan(tempo) ? 0.0 : std::clamp(tempo * 10.0, -1e9, 1e9);
    const int t = int(std::lround(tenths));
    if (running == hostRunning.load() && t == hostTempoTenths.load()) return;
    hostRunning.store(running);
    hostTempoTenths.store(t);
    hostTransportChanged.store(true);
}

void Instance::readHostMoves() {
    if (!session) return;
    if (hostMoved[size_t(automationTargetIndex)].exchange(false)) {
        const double reported = shell.hostNormalized(automationTargetIndex);
        const double entry = std::isnan(reported) ? 0.0 : std::clamp(reported, 0.0, 1.0);
        model.automationTarget = int(std::lround(entry * 6)) - 1;
        notifyModelChanged();
    }
    // Compared with the new target's values; every moved row is read before the host parameters
    // are brought in line again (the caller holds the sync), as the change callback of one move
    // would otherwise write the model's old values over the others.
    const int g = automationGroup();
    for (int i = 0; i < synthParameterCount; ++i) {
        if (!hostMoved[size_t(i)].exchange(false)) continue;
        if (!model.editBuffer || model.sessionPending) continue;
        const int v = model.parameterValue(g, row(i));
        const double normalized = shell.hostNormalized(i);
        const int h = hostToValue(row(i), normalized);
        if (h == v) continue;
        if (echo[size_t(i)].isEcho(h, nowMs())) {
            applyingHostValues.store(true);
            pushToHost(i, v);
            applyingHostValues.store(false);
            continue;
        }
        nlohmann::json gesture = {{"type", "setParam"}, {"id", row(i).id}};
        if (row(i).kind == protocol::kindContinuous) {
            gesture["f"] = normalized;
        } else {
            gesture["v"] = h;
        }
        if (model.automationTarget >= 0) gesture["group"] = model.automationTarget;
        handOver(gesture);
    }
}

void Instance::releaseHostSync() {
    holdHostSync = false;
    if (!hostSyncOwed) return;
    hostSyncOwed = false;
    syncHostParameters();
}

}  // namespace orvel6
