// Writes the LV2 bundle's manifest.ttl and plug-in description from the plug-in class's own
// parameters and configuration.
#include <cstdio>
#include <string>

#include "app/orvel6_configurator.h"
#include "framework/lv2_description.h"
#include "resources/generated_file.h"

namespace {

// The text goes out byte for byte, with no newline translation, because writeGeneratedFile opens
// its temporary in binary mode.
bool writeFile(const std::string& path, const std::string& text) {
    return writeGeneratedFile(path, text.data(), text.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <bundle folder> <binary> <description>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string binary = argv[2];
    const std::string description = argv[3];
    // The instance exists just to be described: its parameters are declared before the description
    // is generated from it.
    iplug::IPlugAPIBase plugin(iplug::InstanceInfo{}, Orvel6Configurator::configuration());
    Orvel6Configurator::declareParameters(plugin);
    // The || stops at the first failure: without a manifest the description is not attempted,
    // while a failed description leaves the manifest already written in place.
    if (!writeFile(folder + "/manifest.ttl", iplug::LV2Manifest(plugin.GetConfig(), binary, description)) ||
        !writeFile(folder + "/" + description, iplug::LV2Description(plugin))) {
        std::fprintf(stderr, "%s: cannot write the bundle's description in %s\n", argv[0], folder.c_str());
        return 1;
    }
    return 0;
}
