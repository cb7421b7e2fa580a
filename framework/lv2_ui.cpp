// The LV2 UI: the plug-in's editor page in a WebKitGTK view, as a GTK 3 widget that the host puts
// in its own window. It reaches the plug-in instance through instance access.
#include <lv2/core/lv2.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "framework/lv2_internal.h"
#include "framework/web_view.h"

namespace iplug {
namespace {

// One open editor: it owns the web view and the box around it, and joins two directions. JSON from
// the page goes through the view's callback to the plug-in instance, and the plug-in's calls come
// back through LV2EditorSide to the host's functions.
class LV2Editor : public LV2EditorSide {
public:
    // Opening comes last because it hands the plug-in the view and this object, which by then has
    // its box and host functions in place.
    LV2Editor(const LV2EditorInterface& e, void* instance, const std::string& bundlePath, LV2UI_Write_Function w,
              LV2UI_Controller c, const LV2UI_Resize* r, const LV2UI_Touch* t)
        : editor(e), handle(instance), write(w), controller(c), resize(r), touch(t) {
        std::string root = bundlePath;
        // "/a/b.lv2" and "/a/b.lv2/" both give "/a/b.lv2/web".
        if (!root.empty() && root.back() != '/') root += '/';
        view = std::make_unique<WebView>(editor.urlScheme(handle), root + "web",
                                         [this](const std::string& json) { editor.message(handle, json.c_str()); });
        const Config& config = LV2PluginConfig();
        box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        // A new widget's reference is floating. Sinking it makes this object an owner, so the box
        // stays valid even after the host takes it out of its window.
        g_object_ref_sink(box);
        gtk_widget_set_size_request(box, config.plugMinWidth, config.plugMinHeight);
        gtk_box_pack_start(GTK_BOX(box), view->Widget(), TRUE, TRUE, 0);
        g_signal_connect(box, "size-allocate", G_CALLBACK(&LV2Editor::allocated), this);
        g_signal_connect(box, "map", G_CALLBACK(&LV2Editor::mapped), this);
        gtk_widget_show_all(box);
        // The size the editor was left at; the first allocations, at the minimum, do not count.
        editor.size(handle, &startWidth, &startHeight);
        // False when the instance already has an editor open; instantiate then drops this object.
        opened = editor.open(handle, view.get(), this);
    }

    ~LV2Editor() override {
        // An object that failed to open must not close the editor that another one holds. Closing
        // comes before the view is released because the plug-in uses the view until then.
        if (opened) editor.close(handle);
        // Destroying the box must not call back into an object that is half gone.
        g_signal_handlers_disconnect_by_data(box, this);
        view.reset();
        gtk_widget_destroy(box);
        g_object_unref(box);
    }

    bool Opened() const { return opened; }
    GtkWidget* Widget() const { return box; }

    // LV2EditorSide
    void WriteParameter(int index, float plain) override {
        // Host parameters are the first ports, so the parameter index is the port index. Protocol
        // 0 means a single plain float.
        if (write) write(controller, uint32_t(index), sizeof(float), 0, &plain);
    }
    void Touch(int index, bool grabbed) override {
        if (touch) touch->touch(touch->handle, uint32_t(index), grabbed);
    }
    void Resize(int width, int height) override {
        // The host's window follows: it is resized by what the editor's size changes.
        GtkWidget* top = gtk_widget_get_toplevel(box);
        // What the window has beyond the box is kept: with a window of 800x650, a box of 800x600
        // and a request for 1000x700, the window becomes 1000x750. GTK needs sizes of at least 1.
        // Before the box is realized, or outside a GTK window, the host's resize feature is asked
        // instead.
        if (GTK_IS_WINDOW(top) && gtk_widget_get_realized(box)) {
            GtkAllocation a;
            gtk_widget_get_allocation(box, &a);
            int w = 0, h = 0;
            gtk_window_get_size(GTK_WINDOW(top), &w, &h);
            gtk_window_resize(GTK_WINDOW(top), std::max(1, w - a.width + width), std::max(1, h - a.height + height));
        } else if (resize) {
            resize->ui_resize(resize->handle, width, height);
        }
    }

private:
    static void allocated(GtkWidget*, GdkRectangle* a, gpointer self) {
        auto* e = static_cast<LV2Editor*>(self);
        // Allocations before the first map would overwrite the plug-in's remembered size with the
        // minimum.
        if (!e->sized) return;
        int w = a->width, h = a->height;
        e->editor.resized(e->handle, &w, &h);
    }
    // Shown at the editor's own size the first time.
    static void mapped(GtkWidget*, gpointer self) {
        auto* e = static_cast<LV2Editor*>(self);
        if (e->sized) return;
        // Set before Resize, so that the allocations it causes reach the plug-in. Later maps, as
        // when a host hides and shows its window, return above and keep the current size.
        e->sized = true;
        e->Resize(e->startWidth, e->startHeight);
    }

    // Only referred to, so the table must outlive the UI.
    const LV2EditorInterface& editor;
    void* handle;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    // This and touch are null when the host does not offer the feature.
    const LV2UI_Resize* resize;
    const LV2UI_Touch* touch;
    std::unique_ptr<WebView> view;
    GtkWidget* box = nullptr;
    bool opened = false;
    bool sized = false;
    int startWidth = 0;
    int startHeight = 0;
};

// Returns null when the editor cannot be opened, which tells the host that there is no UI.
LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char* bundlePath, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    void* instance = nullptr;
    const LV2_Extension_Data_Feature* data = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    // The feature list ends with a null pointer, and a null list counts as empty.
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        const char* uri = (*f)->URI;
        if (std::strcmp(uri, LV2_INSTANCE_ACCESS_URI) == 0) instance = (*f)->data;
        else if (std::strcmp(uri, LV2_DATA_ACCESS_URI) == 0) data = static_cast<const LV2_Extension_Data_Feature*>((*f)->data);
        else if (std::strcmp(uri, LV2_UI__resize) == 0) resize = static_cast<const LV2UI_Resize*>((*f)->data);
        else if (std::strcmp(uri, LV2_UI__touch) == 0) touch = static_cast<const LV2UI_Touch*>((*f)->data);
    }
    // The page works on the plug-in instance itself: without instance access there is no editor.
    if (!instance || !bundlePath || !widget) return nullptr;
    // This binary's own table is the default; one that the host gets from the plug-in through data
    // access takes precedence.
    const LV2EditorInterface* editor = &lv2::EditorInterface();
    if (data && data->data_access) {
        const std::string uri = LV2EditorUri(LV2PluginConfig());
        if (const void* found = data->data_access(uri.c_str())) editor = static_cast<const LV2EditorInterface*>(found);
    }
    auto ui = std::make_unique<LV2Editor>(*editor, instance, bundlePath, write, controller, resize, touch);
    if (!ui->Opened()) return nullptr;  // one editor per instance
    *widget = ui->Widget();
    // The host now holds the object and gives it back through cleanup.
    return ui.release();
}

void cleanup(LV2UI_Handle ui) { delete static_cast<LV2Editor*>(ui); }

// Port values come to the plug-in itself; the page learns them from it.
void portEvent(LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {}

const void* extensionData(const char*) { return nullptr; }

}  // namespace
}  // namespace iplug

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    // The descriptor points into this string, so both are static and the string is made first.
    static const std::string uri = iplug::LV2UiUri(iplug::LV2PluginConfig());
    static const LV2UI_Descriptor descriptor = {uri.c_str(), iplug::instantiate, iplug::cleanup, iplug::portEvent,
                                                iplug::extensionData};
    // Hosts count up from 0 until they get null, so this binary offers one UI.
    return index == 0 ? &descriptor : nullptr;
}
