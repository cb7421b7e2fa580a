// What the firmware panel fetches from the download server, checked before it is asked for:
// the list's format, the base address, and the file names below it.
#pragma once

#include <string>
#include <vector>

#include "model/device_model.h"

namespace orvel6::firmware {

using Entry = DeviceModel::FirmwareUpdate::Entry;

// False when the text is not a JSON object (out is then left as it was); else true, with out
// holding the public entries (and the beta ones when asked for), newest first. Members whose
// file is missing, empty, not a text or not a plain file name are left out, and so are version
// texts longer than the limit; only the newest entries up to the limit's count are kept.
bool parseList(const std::string& text, bool includeBeta, std::vector<Entry>& out);

// Empty when files may be fetched below the base address, else the reason: https anywhere,
// plain http only for this computer's own loopback addresses, and nothing that would make the
// appended path mean something else (credentials, query, fragment, blanks or control characters).
std::string checkBaseAddress(const std::string& url);

// A plain name of letters, digits, ".", "_" and "-", never "." or "..": never a path.
bool isPlainFileName(const std::string& name);

// The bootloader image that goes with a firmware file name: "x.bin" gives "x_bootloader.bin",
// any other name gets "_bootloader.bin" appended.
std::string bootloaderFileName(const std::string& file);

// The version that a local file's name carries after its first "_v" ("…_v1_2_1_….bin" gives
// "1.2.1"), else the whole name.
std::string versionFromFileName(const std::string& name);

}  // namespace orvel6::firmware
