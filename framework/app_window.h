// The standalone host's main window: a menu bar over the plug-in's editor (its web view). The
// editor's size limits apply to the view, the window's client area.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/app_host.h"
#include "framework/web_view.h"

namespace iplug {

struct MenuItem {
    std::string label;        // with a '_' before the mnemonic; empty for a separator
    std::string accelerator;  // as gtk_accelerator_parse reads it, such as "<Control>comma"
    int command = 0;
};

struct Menu {
    std::string title;
    std::vector<MenuItem> items;
};

class AppWindow {
public:
    // Opens the editor in a new window of the editor's size, centred, and shows it. Menu choices
    // go to `onCommand`; closing the window asks `onClose`.
    AppWindow(IPlugAPPHost& host, const std::string& title, const std::vector<Menu>& menus,
              std::function<void(int command)> onCommand, std::function<void()> onClose);
    // Closes the editor, then destroys the window.
    ~AppWindow();

    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    GtkWindow* Window() const { return window; }
    WebView& View() { return *view; }
    // The menu item of a command, for tests and for the commands' own use; null when none.
    GtkWidget* MenuItemFor(int command) const;
    // Resizes the window so that the view gets that size (within the editor's limits).
    void ResizeEditor(int width, int height);

private:
    struct Signals;
    void buildMenus(GtkWidget* bar, const std::vector<Menu>& menus);
    void applyLimits();

    IPlugAPPHost& host;
    std::function<void(int)> onCommand;
    std::function<void()> onClose;
    GtkWindow* window = nullptr;
    GtkWidget* menuBar = nullptr;
    std::unique_ptr<WebView> view;
    std::vector<std::pair<int, GtkWidget*>> items;
    bool editorOpen = false;
};

}  // namespace iplug
