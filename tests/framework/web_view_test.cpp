// The editor's web view on a private X server, serving a small fixture page.
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "framework/web_view.h"
#include "support/window_environment.h"

// LeakSanitizer finds this hook by its exact name, hence the C linkage. Nothing here calls it, so
// `used` keeps the compiler from dropping it.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
    return orvel6::windowLeakSuppressions;
}

namespace {

namespace fs = std::filesystem;
using orvel6::WindowEnvironment;
using nlohmann::json;

// The site folder is made once for the suite, while each test gets its own view and window. Page
// messages arrive through the main loop and collect in `messages`; tests ask the page for
// something by script, then run the loop until the answer is there.
struct WebViewTest : ::testing::Test {
    static void SetUpTestSuite() {
        // Without a display `root` stays empty, which is the sign for SetUp to skip each test.
        if (!WindowEnvironment::start()) return;
        root = WindowEnvironment::home() / "site";
        fs::create_directories(root / "web");
        for (const char* f : {"index.html", "app.js", "note.txt"}) {
            fs::copy_file(fs::path(ORVEL6_SOURCE_DIR) / "tests/framework/fixture_web" / f, root / "web" / f,
                          fs::copy_options::overwrite_existing);
        }
        std::ofstream(root / "secret.txt") << "outside the folder";
        // The relative target is resolved from the "web" folder, so the link points to the file
        // just written one level up.
        fs::create_symlink("../secret.txt", root / "web" / "escape.txt");
    }

    void SetUp() override {
        // Skipping leaves `view` and `window` null. TearDown still runs after a skip, so it has to
        // cope with both.
        if (root.empty()) GTEST_SKIP() << "no display for GTK in this process";
        view = std::make_unique<iplug::WebView>("orvel6", (root / "web").string(), [this](const std::string& text) {
            // With exceptions off, text that is not JSON becomes a discarded value. It is stored
            // all the same, and waitFor passes over it because it is no object.
            json j = json::parse(text, nullptr, false);
            messages.push_back(j);
            // The hook runs after the message is stored, and inside the view's own callback, so a
            // test can act while the page is still loading.
            if (onMessage) onMessage(j);
        });
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        gtk_container_add(GTK_CONTAINER(window), view->Widget());
        gtk_widget_show_all(window);
    }

    void TearDown() override {
        // The view goes first here, with its widget still in the window; the last test of this
        // file covers the opposite order.
        view.reset();
        if (window) gtk_widget_destroy(window);
        WindowEnvironment::drain();
    }

    void load() {
        view->LoadUri("orvel6://localhost/index.html");
        // ASSERT_TRUE returns from this method alone, which is why it returns void; the calling
        // test goes on.
        ASSERT_TRUE(waitFor("READY"));
    }

    // The first message of that kind since `from`; null when none comes.
    const json* waitFor(const std::string& msg, size_t from = 0) {
        // Points into `messages`, so it holds only until the vector grows. Use or copy the result
        // before the main loop runs again.
        const json* found = nullptr;
        WindowEnvironment::runUntil([&] {
            for (size_t i = from; i < messages.size(); ++i) {
                if (messages[i].is_object() && messages[i].value("msg", "") == msg) {
                    found = &messages[i];
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    json fetchThroughPage(const std::string& path) {
        // Taken before the request, so that the answer to an earlier fetch is not mistaken for
        // this one.
        size_t from = messages.size();
        // dump() writes the path as a quoted and escaped literal, which is valid in the script
        // whatever characters it holds.
        view->EvaluateJavaScript("fetchText(" + json(path).dump() + ")");
        const json* answer = waitFor("FETCH", from);
        // Returned as a copy, so later messages cannot invalidate it. A null value means that no
        // answer came.
        return answer ? *answer : json();
    }

    // Shared by the whole suite, so it is static; SetUp reads its being empty as "no display".
    static inline fs::path root;
    std::unique_ptr<iplug::WebView> view;
    GtkWidget* window = nullptr;
    // In order of arrival and never trimmed within a test, so its size before a request serves as
    // the `from` mark for the answer.
    std::vector<json> messages;
    std::function<void(const json&)> onMessage;
};

TEST_F(WebViewTest, PageLoadsOverTheSchemeAndRequestsMadeWhileLoadingAreAnswered) {
    // The page's first request comes from an inline script, before the load has finished.
    bool answeredWhileLoading = false;
    onMessage = [&](const json& j) {
        if (j.value("msg", "") != "EARLY") return;
        // Committed but not yet loaded is the state this test is about: a script sent now has to
        // run and not be dropped.
        answeredWhileLoading = view->Committed() && !view->Loaded();
        view->EvaluateJavaScript("window.earlyAnswer='received'");
    };
    load();
    EXPECT_TRUE(answeredWhileLoading);
    // load() has already received this message, so the search from the start finds it at once.
    const json& ready = *waitFor("READY");
    EXPECT_EQ(ready.value("type", ""), "text/html");  // the type comes from the extension

    size_t from = messages.size();
    // A script's result does not come back to the caller, so the page has to send the variable in
    // a message of its own.
    view->EvaluateJavaScript("echo(window.earlyAnswer)");
    const json* echo = waitFor("ECHO", from);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->value("value", ""), "received");

    from = messages.size();
    view->EvaluateJavaScript("document.getElementById('go').click()");
    EXPECT_TRUE(waitFor("CLICK", from));
}

TEST_F(WebViewTest, ScriptsBeforeAPageIsCommittedAndAfterTheViewIsGoneAreDropped) {
    view->EvaluateJavaScript("echo('too early')");
    // The early script is neither counted nor kept for later, as the check after the load
    // confirms.
    EXPECT_EQ(view->ScriptsRun(), 0);
    load();
    for (const json& m : messages) EXPECT_NE(m.value("value", ""), "too early");

    // The window takes its child widget with it while the WebView object lives on, so Widget() has
    // to turn null.
    gtk_widget_destroy(window);
    // Keeps TearDown from destroying the window a second time.
    window = nullptr;
    EXPECT_EQ(view->Widget(), nullptr);
    int run = view->ScriptsRun();
    view->EvaluateJavaScript("echo('too late')");  // must neither run nor crash
    view->LoadUri("orvel6://localhost/index.html");
    EXPECT_EQ(view->ScriptsRun(), run);
}

TEST_F(WebViewTest, SchemeServesOnlyFilesInsideTheFolder) {
    load();
    // Shows first that a permitted fetch works, so the failures below come from the paths and not
    // from the fetching.
    json note = fetchThroughPage("note.txt");
    EXPECT_TRUE(note.value("ok", false));
    EXPECT_EQ(note.value("text", ""), "fixture text\n");
    for (const char* path : {"escape.txt", "%2e%2e/secret.txt", "..%2fsecret.txt", "missing.txt",
                             "orvel6://localhost/%2E%2E/%2E%2E/secret.txt"}) {
        json answer = fetchThroughPage(path);
        // The page has to answer: silence would give a null value and must not pass for a refusal.
        // The default of true below likewise makes an answer without "ok" fail.
        EXPECT_TRUE(answer.is_object()) << path;
        EXPECT_FALSE(answer.value("ok", true)) << path;
    }
}

TEST_F(WebViewTest, NavigationToOtherSchemesAndAddressesIsRefused) {
    load();
    // Copied into a string because the returned pointer belongs to the view and need not survive a
    // later address change.
    const std::string start = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->Widget()));
    // Asked by the page, or by the native side (WebKit itself keeps a page from opening local files).
    struct Case {
        const char* target;
        bool fromPage;
    };
    // The count runs on through all cases, so each one waits for it to pass the last value seen.
    int refused = 0;
    for (const Case& c : {Case{"https://example.invalid/", true}, Case{"about:blank", true},
                          Case{"http://127.0.0.1:9/", false}, Case{"file:///etc/passwd", false},
                          Case{"https://example.invalid/", false}}) {
        if (c.fromPage) view->EvaluateJavaScript(std::string("location.href=") + json(c.target).dump());
        else view->LoadUri(c.target);
        // The decision arrives through the main loop. Comparing the address before it was made
        // would prove nothing.
        EXPECT_TRUE(WindowEnvironment::runUntil([&] { return view->NavigationsRefused() > refused; })) << c.target;
        refused = view->NavigationsRefused();
        EXPECT_EQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view->Widget())), start) << c.target;
    }
    // The page is still there and still answers.
    size_t from = messages.size();
    // `echo` belongs to the fixture page, so an answer shows that its script state survived the
    // refusals.
    view->EvaluateJavaScript("echo('still here')");
    EXPECT_TRUE(waitFor("ECHO", from));
}

TEST_F(WebViewTest, SnapshotIsAPngOfTheViewsSizeWrittenInPlace) {
    load();
    WindowEnvironment::drain();
    fs::path out = WindowEnvironment::home() / "shot.png";
    // The path is already taken by text that is no PNG. If the snapshot did not replace it,
    // reading the image below would fail.
    std::ofstream(out) << "an older file";
    // Minus one means the callback has not run; its bool then stores 1 or 0, so waiting for zero
    // or more ends on failure too.
    int result = -1;
    view->SaveSnapshot(out.string(), [&](bool ok) { result = ok; });
    ASSERT_TRUE(WindowEnvironment::runUntil([&] { return result >= 0; }));
    EXPECT_EQ(result, 1);
    cairo_surface_t* png = cairo_image_surface_create_from_png(out.c_str());
    // cairo reports a failed read through the surface's status and not with a null pointer.
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(png), gtk_widget_get_allocated_width(view->Widget()));
    EXPECT_EQ(cairo_image_surface_get_height(png), gtk_widget_get_allocated_height(view->Widget()));
    cairo_surface_destroy(png);

    // A folder that does not exist: failure, and no temporary file left anywhere.
    fs::path missing = WindowEnvironment::home() / "no such folder" / "shot.png";
    result = -1;
    view->SaveSnapshot(missing.string(), [&](bool ok) { result = ok; });
    ASSERT_TRUE(WindowEnvironment::runUntil([&] { return result >= 0; }));
    EXPECT_EQ(result, 0);
    for (const auto& e : fs::directory_iterator(WindowEnvironment::home())) {
        // The prefix ends in a dot, so the finished shot.png of the first half does not match;
        // only names with something added after it do.
        EXPECT_EQ(e.path().filename().string().rfind("shot.png.", 0), std::string::npos) << e.path();
    }
}

// WebKit's own items are gone; editable fields keep the editing ones (shown as a menu), and
// elsewhere no menu shows at all. The menu is WebKit's default for such places, handed to the
// real view's signal as WebKit does.
TEST_F(WebViewTest, ContextMenuKeepsOnlyTheEditingItemsOnEditableFields) {
    using Actions = std::vector<WebKitContextMenuAction>;
    // The NO_ACTION entries stand for separators and are built as such in the loop below.
    const Actions offered = {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
                             WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                             WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                             WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
                             WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
                             WEBKIT_CONTEXT_MENU_ACTION_CUT,
                             WEBKIT_CONTEXT_MENU_ACTION_COPY,
                             WEBKIT_CONTEXT_MENU_ACTION_PASTE,
                             WEBKIT_CONTEXT_MENU_ACTION_DELETE,
                             WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION,
                             WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
                             WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
                             WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT};
    // In the order they were offered. Delete, the emoji item and the separators have to go as
    // well, though they also appear in text fields.
    const Actions editing = {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                             WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};
    struct Case {
        const char* where;
        unsigned context;
        Actions offered;
        bool shown;
        // Compared only when the menu is shown; cases without a menu leave it empty.
        Actions left;
    };
    const unsigned document = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
    // The context is a set of bit flags. Adding link and selection flags to an editable place must
    // not change its menu.
    const unsigned editable = document | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE;
    for (const Case& c : {Case{"text field", editable, offered, true, editing},
                          Case{"text field with a selected link", editable | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK |
                                                                      WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION,
                               offered, true, editing},
                          Case{"text field offering no editing item", editable,
                               {WEBKIT_CONTEXT_MENU_ACTION_RELOAD, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}, false,
                               {}},
                          Case{"page", document, offered, false, {}},
                          Case{"link", document | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK, offered, false, {}},
                          Case{"selected text", document | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION, offered, false,
                               {}}}) {
        // The handler edits this menu in place, so the same object is read again after the signal.
        WebKitContextMenu* menu = webkit_context_menu_new();
        for (WebKitContextMenuAction a : c.offered) {
            webkit_context_menu_append(menu, a == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION
                                                 ? webkit_context_menu_item_new_separator()
                                                 : webkit_context_menu_item_new_from_stock_action(a));
        }
        auto* hit = WEBKIT_HIT_TEST_RESULT(g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", c.context, nullptr));
        GdkEvent* click = gdk_event_new(GDK_BUTTON_PRESS);
        gboolean handled = FALSE;
        // Emission is synchronous: when it returns, the handler has finished and its answer is in
        // `handled`.
        g_signal_emit_by_name(view->Widget(), "context-menu", menu, click, hit, &handled);
        Actions left;
        // The list belongs to the menu and is not freed here.
        for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
            left.push_back(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(i->data)));
        }
        // A handler that returns TRUE tells WebKit to show no menu, so `shown` is the opposite of
        // `handled`.
        EXPECT_EQ(!handled, c.shown) << c.where;
        if (c.shown) {
            EXPECT_EQ(left, c.left) << c.where;
        }
        // In GTK 3 an event is no GObject and has its own free function, unlike the two objects
        // after it.
        gdk_event_free(click);
        g_object_unref(hit);
        g_object_unref(menu);
    }
}

// A window destroyed with the view in it takes the widget; the view's own references (the view
// object and the page's message handler with its content manager) go with the WebView.
TEST_F(WebViewTest, ViewWhoseWidgetWentFirstReleasesEverythingItHeld) {
    load();
    // Held without a reference of its own, since one would keep the object alive and spoil the
    // test.
    auto* web = WEBKIT_WEB_VIEW(view->Widget());
    // An object's data goes when the object is finalized (weak pointers go already when it is
    // disposed, as a destroyed widget is).
    bool webGone = false, contentGone = false;
    // Captures nothing, so it converts to the plain function pointer GLib expects; the flag's
    // address travels as the data.
    auto noteGone = [](gpointer flag) { *static_cast<bool*>(flag) = true; };
    g_object_set_data_full(G_OBJECT(web), "test-gone", &webGone, noteGone);
    // Tracked separately from the view, because a reference left on the content manager alone
    // would not show in `webGone`.
    g_object_set_data_full(G_OBJECT(webkit_web_view_get_user_content_manager(web)), "test-gone", &contentGone,
                           noteGone);

    gtk_widget_destroy(window);
    window = nullptr;
    EXPECT_EQ(view->Widget(), nullptr);
    WindowEnvironment::drain();
    // Destroying the widget only disposes it. The WebView's reference still keeps it from being
    // finalized, so the flag must not be set yet.
    EXPECT_FALSE(webGone) << "held by the WebView until it goes";
    view.reset();
    // Lets releases that wait in the main loop happen before the flags are read. TearDown later
    // finds `view` already empty.
    WindowEnvironment::drain();
    EXPECT_TRUE(webGone);
    EXPECT_TRUE(contentGone);
}

}  // namespace
