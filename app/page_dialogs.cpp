// The page's three dialog methods: save a file, open a file, import a folder of presets. Each
// answers when its dialog ends, and not at all once the Instance is gone.
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/instance.h"
#include "app/page_files.h"
#include "model/base64.h"
#include "model/json_out.h"
#include "platform/platform.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

std::string extensionOf(const std::string& name) {
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

json fileAnswer(const std::string& name, const std::vector<uint8_t>& data) {
    return json{{"data", toBase64(data)}, {"name", name}};
}

// Work that may take long, off the main thread; false when no thread could be started.
bool runAside(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string folderAnswer(const pagefiles::FolderImport& found) {
    json files = json::array();
    for (const auto& f : found.files) {
        json entry = fileAnswer(f.name, f.data);
        entry["path"] = f.path;
        files.push_back(std::move(entry));
    }
    return dumpJson(files);
}

}  // namespace

void Instance::saveFile(int id, const std::string& name, const std::string& base64) {
    auto bytes = std::make_shared<const std::vector<uint8_t>>(fromBase64(base64));
    const std::string extension = extensionOf(name);
    const char* title = extension == "orv6-backup" ? "Save ORVEL 6 backup" : "Save ORVEL 6 preset";
    platform::chooseSaveFile(title, pagefiles::plainFileName(name), extension,
                             [this, alive = alive, id, bytes](const std::string& path) {
        if (!*alive) return;
        if (path.empty()) {
            reply(id, "false");
            return;
        }
        // The write and its sync may take long: off the main thread, holding only the queue.
        auto write = [queue = postQueue, alive = alive, this, id, path, bytes] {
            const bool saved = platform::writeFileAtomically(path, *bytes);
            queue->post([alive, this, id, saved] {
                if (*alive) reply(id, saved ? "true" : "false");
            });
        };
        if (!runAside(std::move(write))) reply(id, "false");
    });
}

void Instance::openFile(int id, const json& wanted) {
    std::string extension = wanted.is_string() ? wanted.get<std::string>() : std::string(".orv6");
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    const char* title = extension == "bin"           ? "Open ORVEL 6 firmware image"
                        : extension == "orv6-backup" ? "Open ORVEL 6 backup"
                                                     : "Open ORVEL 6 preset";
    platform::chooseFile(title, {extension}, [this, alive = alive, id](const std::string& path) {
        if (!*alive) return;
        auto data = platform::readRegularFile(path, pagefiles::maxOpenedFileBytes);
        if (!data || data->empty()) {
            reply(id, "null");
            return;
        }
        reply(id, dumpJson(fileAnswer(pagefiles::fileNameOf(path), *data)));
    });
}

void Instance::openFolder(int id) {
    platform::chooseFolder("Import every ORVEL 6 preset in a folder", [this, alive = alive, id](const std::string& path) {
        if (!*alive) return;
        if (path.empty()) {
            reply(id, "null");
            return;
        }
        // The walk and the reads may take long: off the main thread, holding only the queue.
        // The answer is posted back; once the Instance is gone the queue drops it.
        auto walk = [queue = postQueue, alive = alive, this, id, path] {
            pagefiles::FolderImport found = pagefiles::collectPresetFiles(path);
            queue->post([alive, this, id, leftOut = found.leftOut, answer = folderAnswer(found)] {
                if (!*alive) return;
                if (leftOut > 0) {
                    log("Folder import: " + std::to_string(leftOut) + " presets left out, over the 64 MiB limit");
                }
                reply(id, answer);
            });
        };
        if (!runAside(std::move(walk))) reply(id, "null");
    });
}

}  // namespace orvel6
