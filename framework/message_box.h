// Message boxes as GtkMessageDialog. They do not block: the answer comes to a completion.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace iplug {

enum class MessageButtons { Ok, YesNo };
enum class MessageResult { Ok, Yes, No, Closed };

// `done` runs once on the main thread when the box is answered or closed (may be empty).
void ShowMessageBox(GtkWindow* parent, const std::string& text, const std::string& title, MessageButtons buttons,
                    std::function<void(MessageResult)> done = {});

}  // namespace iplug
