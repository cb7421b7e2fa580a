// The platform functions on Linux: GTK file choosers, GIO's default-application launch,
// libcurl for fetching, syslog.
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/platform.h"

namespace platform {
namespace {

constexpr const char* logPrefix = "ORVEL 6 Configurator: ";

// ---- dialogs

// Asked every time: cheap once GTK runs, and a display may come (or go) later.
bool gtkReady() { return gtk_init_check(nullptr, nullptr); }

// GLib returns null when no documents folder is configured; the home folder then stands in.
std::string documentsFolder() {
    const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    return docs ? docs : g_get_home_dir();
}

// One completion per dialog: called with the answer, or with the empty path when the dialog goes
// without one.
struct PendingDialog {
    PathDone done;
    std::string extension;  // save dialogs: appended when the chosen name lacks it

    // Answers at most once. The callback is moved out and cleared before it runs, so a second
    // finish, even one made from inside the callback, does nothing.
    void finish(const std::string& path) {
        if (!done) return;
        PathDone d = std::move(done);
        done = nullptr;
        d(path);
    }
};

// Takes ownership of the pending dialog and frees it on return. G_SOURCE_REMOVE keeps the idle
// source from running again on the freed pointer.
gboolean finishUnshown(gpointer data) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    pending->finish("");
    return G_SOURCE_REMOVE;
}

// The dot is part of the comparison and case is ignored: for "orv6", "take.ORV6" matches but
// "takeorv6" does not.
bool endsWithExtension(const std::string& path, const std::string& extension) {
    std::string suffix = "." + extension;
    if (path.size() < suffix.size()) return false;
    return g_ascii_strcasecmp(path.c_str() + path.size() - suffix.size(), suffix.c_str()) == 0;
}

// Only borrows the pending dialog, which onDialogGone frees. Any response other than accept leaves
// the path empty, which the caller receives as a cancelled choice.
void onResponse(GtkDialog* dialog, gint response, gpointer data) {
    auto* pending = static_cast<PendingDialog*>(data);
    std::string path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = name;
            g_free(name);
        }
        if (!path.empty() && !pending->extension.empty() && !endsWithExtension(path, pending->extension)) {
            path += "." + pending->extension;
            // The chooser asked about replacing the name as typed, not this one: show the full
            // name and let the user confirm it, so an existing file is never replaced unasked.
            if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
                gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(dialog), path.c_str());
                // Returning without finish keeps the dialog open and the callback unused. The next
                // accept brings the name with its extension, so it skips this branch.
                return;
            }
        }
    }
    // The answer has to come first: destroying the dialog releases its signal handler, which runs
    // onDialogGone and deletes pending.
    pending->finish(path);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// Runs when the "response" handler is released, however the dialog ends. Its finish has an effect
// only if no response was answered before, so the caller still hears of a dialog that was
// destroyed without one.
void onDialogGone(gpointer data, GClosure*) {
    std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
    pending->finish("");
}

// "*.orv6" matching any case, as GTK 3's patterns are case-sensitive.
std::string anyCasePattern(const std::string& extension) {
    std::string pattern = "*.";
    for (char ch : extension) {
        if (g_ascii_isalpha(ch)) {
            pattern += '[';
            pattern += g_ascii_tolower(ch);
            pattern += g_ascii_toupper(ch);
            pattern += ']';
        } else {
            pattern += ch;
        }
    }
    return pattern;
}

// Extensions are plain names; anything that would change the pattern's meaning is skipped.
bool usableExtension(const std::string& extension) {
    if (extension.empty()) return false;
    for (char ch : extension) {
        if (!g_ascii_isalnum(ch) && ch != '-' && ch != '_' && ch != '.') return false;
    }
    return true;
}

// Puts all usable extensions in one filter and names it after them: {".orv6", "syx"} gives the
// label ".orv6, .syx". A leading dot is optional.
void addFilter(GtkFileChooser* chooser, const std::vector<std::string>& extensions) {
    GtkFileFilter* filter = gtk_file_filter_new();
    std::string label;
    for (const auto& e : extensions) {
        std::string ext = !e.empty() && e[0] == '.' ? e.substr(1) : e;
        if (!usableExtension(ext)) continue;
        gtk_file_filter_add_pattern(filter, anyCasePattern(ext).c_str());
        label += (label.empty() ? "." : ", .") + ext;
    }
    // A filter without patterns would match no file, so none is added. A new filter has only a
    // floating reference, which must be sunk before unref can free it; otherwise the chooser takes
    // that reference over.
    if (label.empty()) {
        g_object_ref_sink(filter);
        g_object_unref(filter);
        return;
    }
    gtk_file_filter_set_name(filter, label.c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

// Takes ownership of pending on both paths and returns without waiting for the user. setUp runs
// before the return, so callers may capture their arguments by reference in it, whereas whatever
// the answer needs has to live in pending.
void showChooser(GtkFileChooserAction action, const std::string& message, const char* accept,
                 const std::function<void(GtkFileChooser*)>& setUp, PendingDialog* pending) {
    if (!gtkReady()) {
        // The empty answer is given later from the main loop, so done does not run inside the
        // caller's own call, just as with a dialog that is shown.
        g_idle_add(finishUnshown, pending);
        return;
    }
    GtkWidget* dialog = gtk_file_chooser_dialog_new(message.c_str(), nullptr, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, accept,
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, FALSE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_current_folder(chooser, documentsFolder().c_str());
    setUp(chooser);
    // Passing onDialogGone as the destroy notifier ties the life of pending to this connection, so
    // it stays valid for each response.
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), pending, onDialogGone,
                          GConnectFlags(0));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_widget_show(dialog);
}

// ---- fetch

std::once_flag curlStarted;

// Only parses the text with curl's own URL parser; nothing is sent.
bool parsesAsAddress(const std::string& address) {
    CURLU* url = curl_url();
    if (!url) return false;
    bool ok = curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK;
    curl_url_cleanup(url);
    return ok;
}

// The state of one transfer. It lives on the stack of download, and the curl callbacks reach it
// through their user pointer while curl_easy_perform runs.
struct Download {
    size_t maxBytes = 0;
    std::shared_ptr<std::atomic<bool>> stop;
    std::vector<uint8_t> body;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* user) {
    auto* d = static_cast<Download*>(user);
    size_t n = size * count;
    // The body never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a chunk of 20 is over the 10 left and is refused whole.
    if (n > d->maxBytes - d->body.size()) {
        d->tooLarge = true;
        return 0;  // ends the transfer
    }
    d->body.insert(d->body.end(), data, data + n);
    return n;
}

// Non-zero ends the transfer: a stop asked for by the caller.
int progressed(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Download*>(user)->stop->load() ? 1 : 0;
}

// Rounds down to whole units: 1536 gives "1 KiB".
std::string sizeText(size_t bytes) {
    if (bytes >= (size_t(1) << 20)) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= (size_t(1) << 10)) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + " bytes";
}

// Blocks until the transfer ends, so fetch runs it on a thread of its own. Each path calls done
// once, on that thread.
void download(const std::string& address, const FetchBounds& bounds, std::shared_ptr<std::atomic<bool>> stop,
              const FetchDone& done) {
    CURL* curl = curl_easy_init();
    if (!curl) {
        done(false, {}, "no connection");
        return;
    }
    Download d{bounds.maxBytes, std::move(stop), {}, false};
    char errorText[CURL_ERROR_SIZE] = {};
    curl_slist* headers = curl_slist_append(nullptr, "Cache-Control: no-cache");
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A download that starts over TLS never goes on in the clear.
    const bool secure = g_ascii_strncasecmp(address.c_str(), "https:", 6) == 0;
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // 15 s to connect and 15 s without a byte end the request, and the whole of it has its own
    // limit, so that a server trickling bytes cannot hold it.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 15000L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 15L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, bounds.timeoutMs);
    // Keeps curl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Refuses an answer whose announced size is over the limit; collect counts the bytes of those
    // that announce none.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(bounds.maxBytes));
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progressed);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &d);
    // Progress calls are off by default. Without this line progressed would not run and a stop
    // request would go unnoticed.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &d);
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The handle refers to the header list, so the list is freed after it.
    curl_easy_cleanup(curl);
    curl_slist_free_all(headers);

    // Size comes first because a refusal by collect reaches curl as a plain write error, which
    // would otherwise be reported with curl's own message.
    if (d.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        done(false, {}, "answer larger than " + sizeText(bounds.maxBytes));
    } else if (code == CURLE_ABORTED_BY_CALLBACK) {
        done(false, {}, "stopped");
    } else if (code != CURLE_OK) {
        // curl may leave the buffer empty, in which case the general text for the code is used.
        done(false, {}, errorText[0] ? errorText : curl_easy_strerror(code));
    } else if (status > 399) {
        // curl counts an HTTP error page as a successful transfer, so the status is checked
        // separately: 404 gives "HTTP 404" and its body is dropped.
        done(false, {}, "HTTP " + std::to_string(status));
    } else if (d.body.empty()) {
        done(false, {}, "empty answer");
    } else {
        done(true, std::move(d.body), "");
    }
}

// Returns at once; with no callback given, a failed launch is not reported.
void launchDefault(const std::string& uri) {
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void chooseFile(const std::string& message, const std::vector<std::string>& extensions, PathDone done) {
    auto* pending = new PendingDialog{std::move(done), {}};
    showChooser(GTK_FILE_CHOOSER_ACTION_OPEN, message, "_Open",
                [&](GtkFileChooser* c) { addFilter(c, extensions); }, pending);
}

void chooseFolder(const std::string& message, PathDone done) {
    auto* pending = new PendingDialog{std::move(done), {}};
    showChooser(GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, message, "Import",
                [](GtkFileChooser* c) { gtk_file_chooser_set_create_folders(c, FALSE); }, pending);
}

void chooseSaveFile(const std::string& message, const std::string& suggestedName,
                    const std::string& extension, PathDone done) {
    std::string ext = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
    // An unusable extension is treated as none: no filter is added and the chosen name is left as
    // typed.
    if (!usableExtension(ext)) ext.clear();
    auto* pending = new PendingDialog{std::move(done), ext};
    showChooser(GTK_FILE_CHOOSER_ACTION_SAVE, message, "_Save",
                [&](GtkFileChooser* c) {
                    gtk_file_chooser_set_do_overwrite_confirmation(c, TRUE);
                    gtk_file_chooser_set_current_name(c, suggestedName.c_str());
                    if (!ext.empty()) addFilter(c, {ext});
                },
                pending);
}

void openUrl(const std::string& address) {
    if (!g_uri_is_valid(address.c_str(), G_URI_FLAGS_NONE, nullptr)) return;
    launchDefault(address);
}

void openFile(const std::string& path) {
    if (path.empty()) return;
    // Going through GFile makes a relative path absolute and escapes characters such as spaces,
    // which a URI cannot hold.
    GFile* file = g_file_new_for_path(path.c_str());
    gchar* uri = g_file_get_uri(file);
    launchDefault(uri);
    g_free(uri);
    g_object_unref(file);
}

// The returned function only sets a flag shared with the transfer, so it may be called at any
// time, even after the end. done usually runs on the worker thread, but for an invalid address or
// a thread that cannot start it runs inside this call.
std::function<void()> fetch(const std::string& address, const FetchBounds& bounds, FetchDone done) {
    // curl's global set-up has to be complete before a worker creates a handle, and call_once also
    // covers fetches started from several threads.
    std::call_once(curlStarted, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto stop = std::make_shared<std::atomic<bool>>(false);
    std::function<void()> stopper = [stop] { stop->store(true); };
    if (!parsesAsAddress(address)) {
        done(false, {}, "not a valid address");
        return stopper;
    }
    // Shared so that done survives a failed thread start: the lambda's copy is gone by then, but
    // this one can still report the error.
    auto shared = std::make_shared<FetchDone>(std::move(done));
    try {
        std::thread([address, bounds, stop, shared] { download(address, bounds, stop, *shared); }).detach();
    } catch (const std::system_error&) {
        (*shared)(false, {}, "no connection");
    }
    return stopper;
}

void log(const std::string& text) {
    // The text is passed as an argument, not as the format, so percent signs in it are logged
    // literally.
    syslog(LOG_USER | LOG_NOTICE, "%s%s", logPrefix, text.c_str());
    if (isatty(STDERR_FILENO)) std::fprintf(stderr, "%s%s\n", logPrefix, text.c_str());
}

// The height of the work area, which leaves out desktop panels. 900 is the answer when there is no
// display, no monitor or no positive height.
int screenHeight() {
    GdkDisplay* display = gtkReady() ? gdk_display_get_default() : nullptr;
    if (!display) return 900;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // Some displays name no primary monitor; the first one is used then.
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return 900;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    return area.height > 0 ? area.height : 900;
}

// An unset variable and an empty one give the same result.
std::string environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
}

}  // namespace platform
