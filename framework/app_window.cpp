/*
 * Builds a GTK window with a menu bar above the plug-in's web view and keeps the sizes of the two
 * apart. Plug-in sizes describe the view alone, so the menu bar's height is added wherever a size
 * is given to the window. Size requests from the plug-in come through the host's resize handler to
 * ResizeEditor, and the size GTK then allots to the view goes back to the plug-in from the
 * size-allocate signal. The editor is opened last and closed first, so that it has a live view
 * throughout.
 */
#include "framework/app_window.h"

#include <algorithm>

#include "framework/resources.h"

namespace iplug {

// GTK calls plain functions, so these are static and get the window as `data`; being nested, the
// struct may use AppWindow's private members.
struct AppWindow::Signals {
    static void activated(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "command"));
        if (self->onCommand) self->onCommand(command);
    }
    static gboolean deleted(GtkWidget*, GdkEvent*, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        if (self->onClose) self->onClose();
        return TRUE;  // the owner decides when the window goes
    }
    // Runs for every allocation, whether the user dragged the window or ResizeEditor asked for the
    // size.
    static void viewResized(GtkWidget*, GdkRectangle* area, gpointer data) {
        auto* self = static_cast<AppWindow*>(data);
        self->host.Plugin().HostResizedEditor(area->width, area->height);
    }
};

AppWindow::AppWindow(IPlugAPPHost& h, const std::string& title, const std::vector<Menu>& menus,
                     std::function<void(int)> command, std::function<void()> close)
    : host(h), onCommand(std::move(command)), onClose(std::move(close)) {
    IPlugAPP& plugin = host.Plugin();
    const Config& config = plugin.GetConfig();
    std::string resources = BundleResourcePath(config.bundleId);
    // The web files are expected in the bundle's "web" folder; without a resource path the view
    // gets an empty one. The lambda keeps a reference to the plug-in, which belongs to the host
    // and so must outlive this view.
    view = std::make_unique<WebView>(plugin.GetCustomUrlScheme(), resources.empty() ? "" : resources + "/web",
                                     [&plugin](const std::string& json) { plugin.OnMessageFromWebView(json.c_str()); });

    window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, title.c_str());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    menuBar = gtk_menu_bar_new();
    buildMenus(menuBar, menus);
    gtk_box_pack_start(GTK_BOX(box), menuBar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), view->Widget(), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    g_signal_connect(window, "delete-event", G_CALLBACK(&Signals::deleted), this);
    g_signal_connect(view->Widget(), "size-allocate", G_CALLBACK(&Signals::viewResized), this);

    // Set on the view and not on the window, so that GTK adds the menu bar's height to the minimum
    // itself.
    gtk_widget_set_size_request(view->Widget(), config.plugMinWidth, config.plugMinHeight);
    applyLimits();
    int barHeight = 0;
    gtk_widget_show_all(menuBar);
    gtk_widget_get_preferred_height(menuBar, nullptr, &barHeight);
    // The default size is that of the whole content: an 800 by 600 editor under a bar of 30 gives
    // 800 by 630.
    gtk_window_set_default_size(window, plugin.GetEditorWidth(), plugin.GetEditorHeight() + barHeight);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    // Installed before the editor opens, so a size the plug-in asks for while opening already
    // reaches the window.
    host.SetEditorResizeHandler([this](int w, int hgt) { ResizeEditor(w, hgt); });
    gtk_widget_show_all(GTK_WIDGET(window));

    plugin.OpenWindow(*view);
    editorOpen = true;
}

// The order matters: the handler captures this window and goes first, the plug-in closes its
// editor while the view still exists, and the window that contained the view's widget goes last.
AppWindow::~AppWindow() {
    host.SetEditorResizeHandler({});
    if (editorOpen) host.Plugin().CloseWindow();
    view.reset();
    gtk_widget_destroy(GTK_WIDGET(window));
}

void AppWindow::buildMenus(GtkWidget* bar, const std::vector<Menu>& menus) {
    // One group serves the window and all the menus. They hold their own references, so the local
    // one is released at the end.
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(window, accel);
    for (const Menu& m : menus) {
        GtkWidget* top = gtk_menu_item_new_with_mnemonic(m.title.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        for (const MenuItem& it : m.items) {
            // An empty label makes a separator, which gets no command, signal or shortcut and is
            // not entered in `items`.
            GtkWidget* item = it.label.empty() ? gtk_separator_menu_item_new()
                                               : gtk_menu_item_new_with_mnemonic(it.label.c_str());
            if (!it.label.empty()) {
                // The number travels in the pointer value itself, so nothing is allocated or
                // freed; Signals::activated unpacks it in the same way.
                g_object_set_data(G_OBJECT(item), "command", GINT_TO_POINTER(it.command));
                g_signal_connect(item, "activate", G_CALLBACK(&Signals::activated), this);
                guint key = 0;
                GdkModifierType mods{};
                if (!it.accelerator.empty()) gtk_accelerator_parse(it.accelerator.c_str(), &key, &mods);
                // The key stays 0 when there is no accelerator or it cannot be parsed; the item
                // then works without a shortcut.
                if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
                // The widget belongs to its menu; this plain pointer holds only as long as the
                // window does.
                items.emplace_back(it.command, item);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accel);
}

void AppWindow::applyLimits() {
    // The window's maximum is the view's plus the menu bar; its minimum follows from the view's
    // size request.
    const Config& config = host.Plugin().GetConfig();
    int barHeight = 0;
    gtk_widget_get_preferred_height(menuBar, nullptr, &barHeight);
    // Both maximums must be positive: if either is zero or less, the window gets no upper limit in
    // either direction.
    if (config.plugMaxWidth <= 0 || config.plugMaxHeight <= 0) return;
    GdkGeometry hints{};
    hints.max_width = config.plugMaxWidth;
    hints.max_height = config.plugMaxHeight + barHeight;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
}

// If several items share a command, the first one added is returned.
GtkWidget* AppWindow::MenuItemFor(int command) const {
    for (const auto& [c, item] : items) {
        if (c == command) return item;
    }
    return nullptr;
}

void AppWindow::ResizeEditor(int width, int height) {
    const Config& config = host.Plugin().GetConfig();
    // The limits are for the view, so they are applied before the bar's height is added.
    width = LimitEditorSize(width, config.plugMinWidth, config.plugMaxWidth);
    height = LimitEditorSize(height, config.plugMinHeight, config.plugMaxHeight);
    int barHeight = gtk_widget_get_allocated_height(menuBar);
    gtk_window_resize(window, width, height + barHeight);
}

}  // namespace iplug
