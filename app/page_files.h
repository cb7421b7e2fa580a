// The file work behind the page's dialogs: the limits of what is read, plain file names, and
// gathering the presets of a folder.
// No dialog and no Instance here, so the walk can run on a worker thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel6::pagefiles {

inline constexpr size_t maxOpenedFileBytes = size_t(16) << 20;
inline constexpr size_t maxFolderFileBytes = size_t(1) << 20;
inline constexpr size_t maxFolderTotalBytes = size_t(64) << 20;
inline constexpr int maxFolderFiles = 1000;

// The text after the last '/' or '\' (the whole text when it has neither).
std::string fileNameOf(const std::string& path);

// A name the page suggests, as a plain file name: its folders and control characters left out;
// empty when nothing usable is left ("." and ".." included).
std::string plainFileName(const std::string& suggested);

struct FolderFile {
    std::string name;
    std::string path;  // relative to the folder walked
    std::vector<uint8_t> data;
};

struct FolderImport {
    std::vector<FolderFile> files;  // in the order of the walk
    int leftOut = 0;                // presets not taken because the total would pass its cap
};

// Every ".orv6" file (any case) of 1 byte to 1 MiB below `folder`, at most 1000 of them and
// 64 MiB in all. Unreadable folders are skipped; links to folders are not followed.
FolderImport collectPresetFiles(const std::string& folder);

}  // namespace orvel6::pagefiles
