#include "support/xvfb_display.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace orvel6 {

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    // -displayfd: the server picks a free display number and writes it to our pipe when ready.
    process = startChild({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", screen},
                         {}, false, true);
    std::string line;
    if (process.stdoutFd < 0 || !readLine(process.stdoutFd, line)) return;
    int number = -1;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), number);
    if (ec != std::errc() || end != line.data() + line.size() || number < 0) return;
    name = ":" + line;
    setenv("DISPLAY", name.c_str(), 1);
}

XvfbDisplay::~XvfbDisplay() { stopChild(process); }

}  // namespace orvel6
