// The editor's web view: a WebKitGTK view that serves the web folder through a custom scheme,
// refuses navigation anywhere else, hands the page's IPlugSendMsg objects over as JSON text, runs
// scripts once a page has been committed, and takes PNG snapshots of itself.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/iplug_types.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace iplug {

class WebView : public IEditorView {
public:
    using MessageHandler = std::function<void(const std::string& json)>;

    // `webRoot` is the folder served as scheme://<any host>/.
    WebView(const std::string& scheme, const std::string& webRoot, MessageHandler onMessage);
    ~WebView() override;

    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // The GTK widget; null once it has been destroyed (with its window, say).
    GtkWidget* Widget() const;

    void LoadUri(const std::string& uri) override;
    // Dropped before a page has been committed and once the widget is gone; runs while the rest
    // of the page still loads (its first requests come then).
    void EvaluateJavaScript(const std::string& script) override;

    // The same, with the script's value as JSON text (or false and empty on an error or a dropped
    // script); `done` runs later on the main thread unless the view is gone by then.
    void EvaluateJavaScript(const std::string& script, std::function<void(bool ok, const std::string& json)> done);

    bool Committed() const { return committed; }
    bool Loaded() const { return loaded; }
    // Scripts run since the last page was committed.
    int ScriptsRun() const { return scriptsRun; }
    // Navigations to other schemes or addresses refused so far.
    int NavigationsRefused() const { return refused; }
    // Called each time a page has finished loading.
    void SetLoadFinishedHandler(std::function<void()> fn) { onLoadFinished = std::move(fn); }

    // Writes the visible view as PNG through a temporary file renamed over `path`. `done` runs
    // later on the main thread with the result, unless the view is gone by then.
    void SaveSnapshot(const std::string& path, std::function<void(bool ok)> done);

    // The script added at document start that defines the page's IPlugSendMsg.
    static const char* SendMsgScript();
    static constexpr const char* messageHandlerName = "iplug";

private:
    struct Signals;
    friend struct Signals;

    std::string scheme;
    MessageHandler onMessage;
    std::function<void()> onLoadFinished;
    WebKitWebView* view = nullptr;  // null once the widget has been destroyed
    WebKitWebView* held = nullptr;  // our reference to it, until the destructor
    WebKitUserContentManager* content = nullptr;
    bool committed = false;
    bool loaded = false;
    int scriptsRun = 0;
    int refused = 0;
    // Held weakly by pending snapshots, so that one finishing after the view is gone does nothing.
    std::shared_ptr<WebView*> self;
};

// Writes a PNG of the surface through a temporary file in the same folder, then renames it.
bool WritePngAtomically(cairo_surface_t* surface, const std::string& path);

}  // namespace iplug
