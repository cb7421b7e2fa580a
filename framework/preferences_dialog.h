// The standalone host's audio and MIDI preferences. OK keeps and writes the settings.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "framework/app_host.h"

namespace iplug {

// Modeless for the main loop (the plug-in keeps ticking); `done` runs with true after OK.
// The dialog's widgets carry names ("driver", "output", "rate", "buffer", "midiIn", "midiOut").
void ShowPreferences(GtkWindow* parent, IPlugAPPHost& host, std::function<void(bool ok)> done = {});

}  // namespace iplug
