// The plug-in in a real host: jalv.gtk3, on the tests' private X server and JACK server, loads the
// bundle from the build tree with its UI; the page shows the model of the simulated instrument
// (on its JACK ports), and a click on the page's keyboard reaches the instrument as a note. With
// ORVEL6_SCREENSHOTS set, the host's window is written there as plugin-in-host.png.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>
#include <memory>
#include <string>

#include "framework/web_view.h"
#include "support/child_process.h"
#include "support/jack_instrument.h"
#include "support/jack_server.h"
#include "support/wait_until.h"
#include "support/xvfb_display.h"

namespace orvel6 {
namespace {

using Message = JackInstrument::Message;
constexpr const char* title = "ORVEL 6 Configurator";

// The visible top-level window whose name starts with the plug-in's.
Window findWindow(Display* d, Window w) {
    XWindowAttributes a;
    char* name = nullptr;
    if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable && XFetchName(d, w, &name) && name) {
        const bool found = std::string(name).rfind(title, 0) == 0;
        XFree(name);
        if (found) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window hit = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n && !hit; ++i) hit = findWindow(d, children[i]);
        if (children) XFree(children);
    }
    return hit;
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometryOf(Display* d, Window w) {
    XWindowAttributes a;
    XGetWindowAttributes(d, w, &a);
    Geometry g{0, 0, a.width, a.height};
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &g.x, &g.y, &child);
    return g;
}

void click(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 30);
    XFlush(d);
}

// The window's pixels as a cairo image.
cairo_surface_t* capture(Display* d, Window w, const Geometry& g) {
    XImage* image = XGetImage(d, w, 0, 0, unsigned(g.width), unsigned(g.height), AllPlanes, ZPixmap);
    if (!image) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, g.width, g.height);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < g.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < g.width; ++x) row[x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
    cairo_surface_mark_dirty(s);
    XDestroyImage(image);
    return s;
}

// The connection light of the page's status bar shows green.
bool showsConnected(cairo_surface_t* s) {
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 20; y < 70 && y < cairo_image_surface_get_height(s); ++y) {
        for (int x = 0; x < 40; ++x) {
            const uint32_t p = reinterpret_cast<const uint32_t*>(data + y * stride)[x];
            const int r = (p >> 16) & 0xFF, gr = (p >> 8) & 0xFF, b = p & 0xFF;
            if (gr > 150 && r < 120 && b < 150) return true;
        }
    }
    return false;
}

bool isNoteOn(const Message& m) { return m.size() == 3 && (m[0] & 0xF0) == 0x90 && m[2] > 0; }

TEST(JalvHost, ShowsThePageOfTheSimulatedInstrumentAndAClickReachesIt) {
    unsetenv("ORVEL6_SIMULATE");
    XvfbDisplay screen("1600x1100x24");
    ASSERT_FALSE(screen.display().empty());
    JackServer server;
    ASSERT_TRUE(server.ready());
    // The instrument holds the bundle's own init preset, as a new instrument would.
    const std::filesystem::path bundle = ORVEL6_LV2_DIR;
    std::vector<uint8_t> image;
    {
        std::ifstream in(bundle / "init.orv6", std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ASSERT_FALSE(image.empty());
    JackInstrument instrument(image);
    ASSERT_TRUE(instrument.ready());

    ChildProcess jalv = startChild({"jalv.gtk3", "urn:com.vantrel.orvel6configurator"},
                                   {"LV2_PATH=" + bundle.parent_path().string(), "NO_AT_BRIDGE=1"}, true, false);
    ASSERT_GT(jalv.pid, 0);
    Display* d = XOpenDisplay(screen.display().c_str());
    ASSERT_NE(d, nullptr);

    Window window = 0;
    Geometry g;
    cairo_surface_t* shot = nullptr;
    auto connectedPage = [&] {
        if (childEnded(jalv)) return true;  // ends the wait; checked below
        if (!window) window = findWindow(d, DefaultRootWindow(d));
        if (!window) return false;
        g = geometryOf(d, window);
        if (shot) cairo_surface_destroy(shot);
        shot = capture(d, window, g);
        return shot && showsConnected(shot);
    };
    const bool shown = stepUntil(connectedPage, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    ASSERT_GT(jalv.pid, 0) << "jalv.gtk3 ended";
    ASSERT_TRUE(shown) << "no connected page in the host's window";
    EXPECT_GE(g.width, 900);
    EXPECT_GE(g.height, 500);

    // A white key of the page's keyboard, at the bottom of the window.
    auto noteArrived = [&] {
        for (const Message& m : instrument.received())
            if (isNoteOn(m)) return true;
        return false;
    };
    auto lastClick = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    const bool reached = stepUntil(noteArrived, [&] {
        if (std::chrono::steady_clock::now() - lastClick < std::chrono::milliseconds(500)) return;
        lastClick = std::chrono::steady_clock::now();
        click(d, g.x + 100, g.y + g.height - 20);
    }, std::chrono::seconds(30));
    EXPECT_TRUE(reached) << "the click on the keyboard sent no note";

    if (const char* folder = std::getenv("ORVEL6_SCREENSHOTS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the key's press has faded (a picture only)
        if (shot) cairo_surface_destroy(shot);
        shot = capture(d, window, g);
        ASSERT_NE(shot, nullptr);
        EXPECT_TRUE(iplug::WritePngAtomically(shot, std::string(folder) + "/plugin-in-host.png"));
    }
    if (shot) cairo_surface_destroy(shot);
    XCloseDisplay(d);
    stopChild(jalv);
}

}  // namespace
}  // namespace orvel6
