/*
 * Finds the resources folder by trying the override, the folder beside the executable and the
 * build's folder, in that order.
 */
#include "framework/resources.h"

#include <filesystem>
#include <mutex>
#include <system_error>

namespace iplug {

namespace {

std::mutex overrideMutex;
std::string overridePath;

bool isFolder(const std::filesystem::path& p) {
    // With an error code, a path that is missing or cannot be read gives false instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

}  // namespace

void SetResourcePathOverride(const std::string& path) {
    std::lock_guard lock(overrideMutex);
    overridePath = path;
}

std::string BundleResourcePath(const std::string& /*bundleId*/) {
    {
        std::lock_guard lock(overrideMutex);
        // Returned as given, without checking that it exists.
        if (!overridePath.empty()) return overridePath;
    }
    std::error_code ec;
    // The link names the running executable, so the working directory does not matter.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        std::filesystem::path beside = exe.parent_path() / "resources";
        if (isFolder(beside)) return beside.string();
    }
#ifdef ORVEL6_BUILD_RESOURCES
    if (isFolder(ORVEL6_BUILD_RESOURCES)) return ORVEL6_BUILD_RESOURCES;
#endif
    return {};
}

}  // namespace iplug
