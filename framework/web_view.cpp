/*
 * Wires a WebKitGTK view to the editor through C callbacks: a private web context answers the
 * custom scheme from the web folder, a content manager receives the page's messages, and signal
 * handlers track loading and judge navigation. The handlers get the WebView as user data and
 * update its flags, which decide whether a script may run. A snapshot, or a script with a
 * completion, allocates a job that crosses WebKit as a raw pointer and is freed by its callback,
 * which reports only while the view's weak reference is alive. Destruction expires that reference
 * first, then disconnects the signals and destroys the widget.
 */
#include "framework/web_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include "framework/web_resolver.h"
#include "platform/platform.h"

namespace iplug {

namespace {

// Larger files are not served: the page is a handful of small files.
constexpr size_t maxServedBytes = size_t(64) << 20;

void refuse(WebKitURISchemeRequest* request, const char* why) {
    // The error stays ours after the request has been finished with it, hence the free below.
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// Cairo hands the encoded PNG over in pieces, one call each, so the bytes are appended in order to
// the vector that WritePngAtomically passes as closure.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::vector<uint8_t>*>(closure)->insert(static_cast<std::vector<uint8_t>*>(closure)->end(), data,
                                                        data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A job's completion is called only while its view still exists.
struct ScriptJob {
    std::weak_ptr<WebView*> view;
    std::function<void(bool, const std::string&)> done;
    // The weak pointer expires when the destructor resets `self`, so a completion that captured
    // the view's owner is not run after the view has gone. The text defaults to empty, which lets
    // failLater call finish(false) on both job types.
    void finish(bool ok, const std::string& text = "") {
        if (!view.expired() && done) done(ok, text);
    }
};

struct SnapshotJob {
    std::weak_ptr<WebView*> view;
    // Copied into the job because the surface arrives long after SaveSnapshot has returned.
    std::string path;
    std::function<void(bool)> done;
    void finish(bool ok) {
        if (!view.expired() && done) done(ok);
    }
};

// Fails a job at the next turn of the main loop, as late as its real answer would have come.
template <class Job>
void failLater(Job* job) {
    g_idle_add(
        [](gpointer data) -> gboolean {
            // The unique_ptr takes the job back from the raw pointer and frees it after finish;
            // G_SOURCE_REMOVE then keeps the idle source from firing again with a freed job.
            std::unique_ptr<Job>(static_cast<Job*>(data))->finish(false);
            return G_SOURCE_REMOVE;
        },
        job);
}

}  // namespace

bool WritePngAtomically(cairo_surface_t* surface, const std::string& path) {
    if (!surface || path.empty() || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    std::vector<uint8_t> png;
    // The whole image is encoded in memory first, so a failed encoding returns before the file at
    // `path` is touched.
    if (cairo_surface_write_to_png_stream(surface, appendTo, &png) != CAIRO_STATUS_SUCCESS) return false;
    return platform::writeFileAtomically(path, png);
}

struct WebView::Signals {
    // `data` is the web folder, owned by the context: a request may come while the view is being
    // torn down, after this object has gone.
    static void serve(WebKitURISchemeRequest* request, gpointer data) {
        const std::string& root = *static_cast<const std::string*>(data);
        const gchar* path = webkit_uri_scheme_request_get_path(request);
        // A null path is passed on as an empty one, which names index.html.
        std::optional<std::string> file = ResolveWebPath(root, path ? path : "");
        const std::optional<std::vector<uint8_t>> bytes = file ? platform::readRegularFile(*file, maxServedBytes) : std::nullopt;
        // The test is on the optional, not on the size: a file read as zero bytes is still served,
        // while an unresolved address and a failed read both end here.
        if (!bytes) return refuse(request, "not found");
        gsize size = bytes->size();
        // g_bytes_new copies the data, so the stream can be read after this function has returned
        // and the vector is gone.
        GBytes* body = g_bytes_new(bytes->data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
        webkit_uri_scheme_request_finish(request, stream, gint64(size), MimeTypeForPath(*file).c_str());
        // The request holds its own reference to the stream, and the stream one to the bytes;
        // these two calls drop ours.
        g_object_unref(stream);
        g_bytes_unref(body);
    }

    static gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                           gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // Response decisions are left to WebKit by returning FALSE. This must come before the cast
        // below, which is valid only for navigation and new-window decisions.
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const gchar* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        const char* scheme = uri ? g_uri_peek_scheme(uri) : nullptr;
        // GLib returns the scheme in lower case, so the view's own scheme has to be lower case to
        // match. With "orvel6", a plain navigation to an orvel6 address is used; the same address
        // asked for in a new window, or an https one, is counted and ignored.
        bool ours = scheme && self->scheme == scheme && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION;
        if (ours) webkit_policy_decision_use(decision);
        else {
            ++self->refused;
            webkit_policy_decision_ignore(decision);
        }
        return TRUE;
    }

    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        if (event == WEBKIT_LOAD_STARTED) {
            // From here until the next commit both EvaluateJavaScript overloads drop their
            // scripts, so none is aimed at a page about to be replaced.
            self->committed = false;
            self->loaded = false;
        } else if (event == WEBKIT_LOAD_COMMITTED) {
            self->committed = true;
            self->scriptsRun = 0;
        } else if (event == WEBKIT_LOAD_FINISHED) {
            // WebKit reports this event after a failed load too, so `loaded` can be true while
            // `committed` is still false.
            self->loaded = true;
            if (self->onLoadFinished) self->onLoadFinished();
        }
    }

    static void message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // IPlugSendMsg posts the result of JSON.stringify, which is a string for an object; {a:1}
        // arrives as {"a":1}. Values of another type, posted directly or stringified to undefined,
        // are dropped here. The value is borrowed from the result and not released.
        if (!value || !jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string json = text ? text : "";
        g_free(text);
        if (self->onMessage) self->onMessage(json);
    }

    static void destroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<WebView*>(data);
        // Runs when a window destroys the widget. A null `view` makes the public calls do nothing
        // or fail later, while `held` keeps the object valid for the destructor.
        self->view = nullptr;
        self->committed = false;
        self->loaded = false;
    }

    // The page is the whole interface: WebKit's own items (reload, open or download a link,
    // inspect) have no place in it. Editable fields keep the editing items; elsewhere no menu.
    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                                gpointer) {
        // TRUE tells WebKit to show no menu.
        if (!hit || !webkit_hit_test_result_context_is_editable(hit)) return TRUE;
        // Unwanted items are collected first, because removing one during the walk would free the
        // list node the loop stands on. Separators have no editing action, so they are dropped as
        // well.
        std::vector<WebKitContextMenuItem*> dropped;
        for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(i->data);
            switch (webkit_context_menu_item_get_stock_action(item)) {
            case WEBKIT_CONTEXT_MENU_ACTION_CUT:
            case WEBKIT_CONTEXT_MENU_ACTION_COPY:
            case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
            case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL: break;
            default: dropped.push_back(item);
            }
        }
        for (WebKitContextMenuItem* item : dropped) webkit_context_menu_remove(menu, item);
        // With nothing left, TRUE suppresses the menu instead of showing an empty one.
        return webkit_context_menu_get_n_items(menu) == 0;
    }

    static void scriptDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptJob> job(static_cast<ScriptJob*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        std::string text;
        if (value) {
            gchar* json = jsc_value_to_json(value, 0);
            // A script whose value has no JSON form, such as undefined, still succeeds and yields
            // "null"; one ending in 1+1 yields "2". After an error the text stays empty.
            text = json ? json : "null";
            g_free(json);
            g_object_unref(value);
        }
        bool ok = !error && value;
        if (error) g_error_free(error);
        job->finish(ok, text);
    }

    static void snapshotDone(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<SnapshotJob> job(static_cast<SnapshotJob*>(data));
        GError* error = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) g_error_free(error);
        bool ok = surface && WritePngAtomically(surface, job->path);
        if (surface) cairo_surface_destroy(surface);
        job->finish(ok);
    }
};

// The handler name in this text, messageHandlerName and the "::iplug" detail of the signal
// connected in the constructor must agree, or messages no longer reach Signals::message.
const char* WebView::SendMsgScript() {
    return "window.IPlugSendMsg=function(message){"
           "window.webkit.messageHandlers.iplug.postMessage(JSON.stringify(message));};";
}

WebView::WebView(const std::string& schemeName, const std::string& root, MessageHandler handler)
    : scheme(schemeName), onMessage(std::move(handler)), self(std::make_shared<WebView*>(this)) {
    WebKitWebContext* context = webkit_web_context_new();
    // The context owns this copy of the folder name and deletes it through the lambda when it lets
    // go of the scheme.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), &Signals::serve, new std::string(root),
                                           [](gpointer data) { delete static_cast<std::string*>(data); });
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          scheme.c_str());
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

    content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(SendMsgScript(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Connected before the handler is registered, so that no message can arrive without a
    // listener.
    g_signal_connect(content, "script-message-received::iplug", G_CALLBACK(&Signals::message), this);
    webkit_user_content_manager_register_script_message_handler(content, messageHandlerName);

    // The context and the content manager can be set only at construction, hence g_object_new. The
    // view keeps its own reference to the context, so ours is dropped next; ours to `content`
    // stays until the destructor.
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, nullptr));
    g_object_unref(context);
    // Kept by us until the destructor, also after a window has taken the widget or destroyed it.
    held = WEBKIT_WEB_VIEW(g_object_ref_sink(view));

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    g_signal_connect(view, "decide-policy", G_CALLBACK(&Signals::decide), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Signals::loadChanged), this);
    g_signal_connect(view, "destroy", G_CALLBACK(&Signals::destroyed), this);
    g_signal_connect(view, "context-menu", G_CALLBACK(&Signals::contextMenu), this);
}

WebView::~WebView() {
    // First of all, so that a job completing during the teardown below finds its view expired.
    self.reset();
    // The widget may have gone first, with its window: its signals, the page's message handler
    // and our references are released here either way.
    g_signal_handlers_disconnect_by_data(held, this);
    g_signal_handlers_disconnect_by_data(content, this);
    webkit_user_content_manager_unregister_script_message_handler(content, messageHandlerName);
    // The signals are already disconnected, so Signals::destroyed does not run and `view` is
    // cleared by hand.
    if (view) gtk_widget_destroy(GTK_WIDGET(view));
    view = nullptr;
    g_object_unref(held);
    g_object_unref(content);
}

GtkWidget* WebView::Widget() const { return view ? GTK_WIDGET(view) : nullptr; }

void WebView::LoadUri(const std::string& uri) {
    if (view) webkit_web_view_load_uri(view, uri.c_str());
}

void WebView::EvaluateJavaScript(const std::string& script) {
    if (!view || !committed) return;
    ++scriptsRun;
    // The explicit length lets the script contain NUL bytes; with no callback its result is
    // discarded.
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void WebView::EvaluateJavaScript(const std::string& script, std::function<void(bool, const std::string&)> done) {
    // Created before the checks, so that a dropped script also answers through `done`, later and
    // with false.
    auto* job = new ScriptJob{self, std::move(done)};
    if (!view || !committed) return failLater(job);
    ++scriptsRun;
    webkit_web_view_evaluate_javascript(view, script.data(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        &Signals::scriptDone, job);
}

void WebView::SaveSnapshot(const std::string& path, std::function<void(bool)> done) {
    // An unrealized widget has no window to draw from, so it fails like an empty path or a
    // destroyed view.
    if (!view || path.empty() || !gtk_widget_get_realized(GTK_WIDGET(view))) {
        return failLater(new SnapshotJob{self, path, std::move(done)});
    }
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &Signals::snapshotDone, new SnapshotJob{self, path, std::move(done)});
}

}  // namespace iplug
