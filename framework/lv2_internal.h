// Shared by the LV2 plug-in and its UI, which live in the same binary.
#pragma once

#include "framework/lv2_plugin.h"

namespace iplug::lv2 {

const LV2EditorInterface& EditorInterface();

}  // namespace iplug::lv2
