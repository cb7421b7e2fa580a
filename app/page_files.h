// The file work behind the page's dialogs: reading a chosen file within a limit, replacing a
// file without ever destroying the old one on failure, and gathering the presets of a folder.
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

// The whole file, when `path` names a regular file of at most `limit` bytes; never waits on a
// FIFO or a device, and never reads more than the limit and one byte. Empty when the file is
// not regular, cannot be opened or read, or is too large; an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> readRegularFile(const std::string& path, size_t limit);

// Writes a temporary file beside `path`, syncs it, gives it the old file's permissions and
// renames it over `path`. True only when every step succeeded; otherwise the temporary file is
// removed and whatever was at `path` is left as it was.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The text after the last '/' or '\' (the whole text when it has neither).
std::string fileNameOf(const std::string& path);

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
