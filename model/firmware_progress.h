// Progress of a firmware installation, as the installer reports it and the model keeps it.
#pragma once

#include <string>

namespace orvel6 {

struct FirmwareProgress {
    std::string stage;     // text of the current step, shown to the user
    float percent = 0.0f;  // 0..100 over the whole installation
    bool running = false;
    bool done = false;
    bool failed = false;
    std::string error;     // set when failed
};

}  // namespace orvel6
