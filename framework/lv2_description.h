// The LV2 bundle's description, written from the plug-in's own parameters and configuration: the
// manifest and the plug-in's description with its ports, state and UI.
#pragma once

#include <string>

#include "framework/iplug_plugin.h"
#include "framework/lv2_plugin.h"

namespace iplug {

// `binary` and `description` are the file names of the library and of the plug-in's description
// inside the bundle.
std::string LV2Manifest(const Config& config, const std::string& binary, const std::string& description);
std::string LV2Description(const IPlugAPIBase& plugin);

// A port symbol made of a parameter's name: lower case letters, digits and '_'.
std::string LV2Symbol(const std::string& name);

}  // namespace iplug
