/*
 * Reduces paths to plain names and gathers presets below a folder. The walk tests the directory
 * entry's facts first and reads only files that pass. Trouble with one file skips that file, while
 * an error of the walk itself ends it and keeps what was gathered.
 */
#include "app/page_files.h"

#include <filesystem>
#include <system_error>

#include "platform/platform.h"

namespace orvel6::pagefiles {
namespace {

namespace fs = std::filesystem;

std::string lowered(std::string text) {
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    }
    return text;
}

}  // namespace

std::string fileNameOf(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string plainFileName(const std::string& suggested) {
    std::string name;
    // The cast keeps UTF-8 bytes from 0x80 up, which a signed char would compare as negative.
    for (char ch : fileNameOf(suggested))
        if (uint8_t(ch) >= 0x20 && ch != 0x7F) name.push_back(ch);
    // Tested after the filtering, since removing a control character can leave "..".
    return name == "." || name == ".." ? std::string() : name;
}

FolderImport collectPresetFiles(const std::string& folder) {
    FolderImport result;
    std::error_code ec;
    const fs::path root(folder);
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    size_t total = 0;
    for (; !ec && it != fs::recursive_directory_iterator() && int(result.files.size()) < maxFolderFiles;
         it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code entryError;
        if (!entry.is_regular_file(entryError) || entryError) continue;
        if (lowered(entry.path().extension().string()) != ".orv6") continue;
        const uintmax_t size = entry.file_size(entryError);
        if (entryError || size < 1 || size > maxFolderFileBytes) continue;
        // Subtracting cannot wrap, as total never passes the cap. With 63.5 MiB taken, a 1 MiB
        // file is left out, but a later smaller one may still fit.
        if (size > maxFolderTotalBytes - total) {
            ++result.leftOut;
            continue;
        }
        auto data = platform::readRegularFile(entry.path().string(), maxFolderFileBytes);
        if (!data || data->empty()) continue;
        // Checked again because the file may have grown since its size was taken.
        if (data->size() > maxFolderTotalBytes - total) {
            ++result.leftOut;
            continue;
        }
        total += data->size();
        const std::string relative = entry.path().lexically_relative(root).string();
        result.files.push_back({fileNameOf(relative), relative, std::move(*data)});
    }
    return result;
}

}  // namespace orvel6::pagefiles
