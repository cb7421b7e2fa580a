// Where the application's resources (init.orv6, web/, manual/) are found.
#pragma once

#include <string>

namespace iplug {

// The "resources" folder beside the executable when there is one; otherwise, in a build tree, the
// build's own resources folder; empty when neither exists. The bundle identifier names no folder
// on this platform.
std::string BundleResourcePath(const std::string& bundleId);

// For tests that serve a fixture instead of the application's resources (empty to undo).
void SetResourcePathOverride(const std::string& path);

}  // namespace iplug
