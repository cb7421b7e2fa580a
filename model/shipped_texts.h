// Texts built into the program from data/: its own change log, and the firmware change log
// and firmware list as they were when the program was released (shown until newer ones are
// fetched from the download server). Each is the file's bytes exactly, with no NUL added.
#pragma once

#include <string_view>

std::string_view configuratorChangelog();
std::string_view firmwareChangelogShipped();
std::string_view firmwareListShipped();

namespace orvel6 {

// The program's own version as built ("2.0.3"); the newest release of its change log.
std::string_view configuratorVersion();

}  // namespace orvel6
