// The page's requests and their answers, and the pushes of the model to the page. Nothing of a
// page message is ever logged: gestures may carry passwords.
#include <fcntl.h>
#include <unistd.h>

#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/instance.h"
#include "model/json_out.h"
#include "model/json_read.h"
#include "protocol/app_limits.h"
#include "session/device_session.h"

namespace orvel6 {
namespace {

using json = nlohmann::json;

constexpr const char* envelopeMark = "ORVEL6";
constexpr const char* onlineManual = "https://www.vantrel.com/manual/";
constexpr int intMin = std::numeric_limits<int>::min();
constexpr int intMax = std::numeric_limits<int>::max();

// Element i of the arguments, or null.
const json& argument(const json& args, size_t i) {
    // Static, because the function returns a reference that must outlive the call.
    static const json absent;
    return args.is_array() && args.size() > i ? args[i] : absent;
}

std::string textArgument(const json& args, size_t i) {
    const json& a = argument(args, i);
    return a.is_string() ? a.get<std::string>() : std::string();
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

bool opensForReading(const std::string& path) {
    // Really opening the file tests existence and permission together. O_NONBLOCK keeps the call
    // from hanging on a FIFO, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

json Instance::parseMessage(const std::string& text) { return parseWithinDepth(text, limits::maxPageMessageDepth); }

bool Instance::message(const std::string& text) { return takeMessage(parseMessage(text)); }

// Returns false, with nothing changed, for a message without the configurator's mark, so the
// caller can pass it on.
bool Instance::takeMessage(const json& request) {
    const JsonReader envelope(request);
    if (!envelope.isObject() || envelope.string("msg") != envelopeMark) return false;
    // A message proves that a page is there, even if pageOpen(true) has not come yet; without
    // this, reply() would drop the answer.
    pageIsOpen = true;
    // A boolean id counts as 0 or 1; otherwise the id is read as an integer, with 0 as the
    // default.
    const std::optional<bool> flag = envelope.findBool("id");
    const int id = flag ? int(*flag) : envelope.integer("id", 0, intMin, intMax);
    static const json noArguments = json::array();
    auto args = request.find("args");
    call(id, envelope.string("name"), args == request.end() ? noArguments : *args);
    return true;
}

// Each branch answers under the request's id, the three dialog methods only when their dialog
// ends. An unknown name gets null, so the page is not left waiting.
void Instance::call(int id, const std::string& name, const json& args) {
    if (name == "gesture") {
        gesture(argument(args, 0));
        reply(id, "true");
    } else if (name == "openUrl") {
        const std::string address = textArgument(args, 0);
        if (startsWith(address, "https://") || startsWith(address, "http://")) urlOpener(address);
        reply(id, "true");
    } else if (name == "fitHeight") {
        const json& height = argument(args, 0);
        // Values too large for an int are clamped here; the shell then fits the height to the
        // screen.
        if (height.is_number()) shell.fitHeight(clampToInt(saturatedInteger(height), intMin, intMax));
        reply(id, "true");
    } else if (name == "requestModel") {
        reply(id, dumpJson(model.toJson()));
    } else if (name == "requestLibrary") {
        reply(id, dumpJson(model.libraryJson()));
    } else if (name == "requestChangelogs") {
        reply(id, dumpJson(model.changelogsJson()));
    } else if (name == "openManual") {
        openManual();
        reply(id, "true");
    } else if (name == "saveFile") {
        saveFile(id, textArgument(args, 0), textArgument(args, 1));
    } else if (name == "openFile") {
        openFile(id, argument(args, 0));
    } else if (name == "openFolder") {
        openFolder(id);
    } else {
        reply(id, "null");
    }
}

void Instance::gesture(const json& g) {
    const JsonReader note(g);
    if (note.string("type") == "note") {
        // The default of -1 makes a missing note number fail the range check below.
        const int64_t key = note.integer("note", -1);
        if (key >= 0 && key <= 127) {
            uiKeyDown[size_t(key)].store(note.boolean("on", false), std::memory_order_relaxed);
            // The two relaxed stores are independent: another thread may see the new key state
            // with the old time.
            uiKeyMs[size_t(key)].store(nowMs(), std::memory_order_relaxed);
        }
    }
    // Notes go on to the session too, like any other gesture.
    handOver(g);
}

void Instance::handOver(const json& g) {
    // Without a session the gesture is dropped, although call() still answers true.
    if (session) session->handleGesture(g);
}

void Instance::openManual() {
    const std::string local = shell.resourcesFolder() + "/manual/index.html";
    if (opensForReading(local)) {
        fileOpener(local);
    } else {
        urlOpener(onlineManual);
    }
}

void Instance::reply(int id, const std::string& answerJson) {
    if (!pageIsOpen) return;
    // The guard lets a page that has not defined the function yet ignore the script. The answer is
    // inserted as it stands, so callers must pass finished JSON: id 7 with "true" calls
    // __orvel6Reply(7,true).
    shell.evalJs("window.__orvel6Reply&&__orvel6Reply(" + std::to_string(id) + "," + answerJson + ")");
}

void Instance::pushModel() {
    // Cleared even when the page is closed and nothing is sent; pageOpen(true) sets it again, so a
    // reopened page does not miss the change.
    modelDirty = false;
    if (!pageIsOpen) return;
    shell.evalJs("window.__orvel6&&__orvel6.emit('model'," + dumpJson(model.toJson()) + ")");
}

void Instance::pageOpen(bool open) {
    pageIsOpen = open;
    if (open) modelDirty = true;
}

void Instance::loadState(const std::string& text) {
    // Checked before any parsing; an oversized state leaves the current model untouched and is
    // only logged.
    if (text.size() > limits::maxStateChunkBytes) {
        log("Saved state of " + std::to_string(text.size()) + " bytes not restored: over the limit of " +
            std::to_string(limits::maxStateChunkBytes >> 20) + " MiB");
        return;
    }
    model.restoreFromStateJson(text);
    notifyModelChanged();
}

void Instance::setHostName(const std::string& name) {
    model.host = simulated ? name + simulatedSuffix : name;
    notifyModelChanged();
}

}  // namespace orvel6
