// A private X server (Xvfb) for tests of windows and dialogs; sets DISPLAY in this process.
#pragma once

#include <string>

#include "support/child_process.h"

namespace orvel6 {

class XvfbDisplay {
public:
    // `screen` is the screen's size and depth, such as "1920x1200x24". display() is empty when
    // the server could not start.
    explicit XvfbDisplay(const std::string& screen = "1280x1024x24");
    ~XvfbDisplay();  // SIGTERM, then waits

    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    const std::string& display() const { return name; }

private:
    ChildProcess process;
    std::string name;
};

}  // namespace orvel6
