// The edit buffer as a whole: the init preset, uploads and preset flags.
#include "session/device_session.h"

namespace orvel6 {

void DeviceSession::setInitImage(const std::vector<uint8_t>& file) {
    std::string error;
    initImage = PresetImage::parse(file.data(), file.size(), error);
    model.initAvailable = initImage.has_value();
    if (!initImage) host.log("DeviceSession: init image rejected: " + error);
}

}  // namespace orvel6
