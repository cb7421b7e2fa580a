// The configurator's plug-in class as the LV2 bundle's plug-in.
#include "app/orvel6_configurator.h"
#include "framework/lv2_plugin.h"

namespace iplug {

std::unique_ptr<IPlugAPIBase> CreateLV2Plugin(const InstanceInfo& info) {
    return std::make_unique<Orvel6Configurator>(info);
}

Config LV2PluginConfig() { return Orvel6Configurator::configuration(); }

}  // namespace iplug
