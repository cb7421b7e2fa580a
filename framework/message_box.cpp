/*
 * Shows a GTK message dialog and returns at once; the response handler later turns GTK's answer
 * into a MessageResult, destroys the dialog and then calls the completion.
 */
#include "framework/message_box.h"

#include <memory>

namespace iplug {

void ShowMessageBox(GtkWindow* parent, const std::string& text, const std::string& title, MessageButtons buttons,
                    std::function<void(MessageResult)> done) {
    // The text goes through "%s", so a percent sign in it, as in "50% done", is shown as written.
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT,
                                            buttons == MessageButtons::YesNo ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                            buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    // On the heap because it must outlive this call; it is freed together with the signal handler,
    // even if the box goes unanswered.
    auto* completion = new std::function<void(MessageResult)>(std::move(done));
    g_signal_connect_data(
        box, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
            auto* fn = static_cast<std::function<void(MessageResult)>*>(data);
            MessageResult result = response == GTK_RESPONSE_YES  ? MessageResult::Yes
                                   : response == GTK_RESPONSE_NO ? MessageResult::No
                                   : response == GTK_RESPONSE_OK ? MessageResult::Ok
                                                                 : MessageResult::Closed;
            // Taken out first because destroying the dialog drops the handler that owns the
            // completion.
            auto answer = std::move(*fn);
            *fn = nullptr;
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (answer) answer(result);
        }),
        completion,
        +[](gpointer data, GClosure*) { delete static_cast<std::function<void(MessageResult)>*>(data); },
        GConnectFlags(0));
    gtk_widget_show_all(box);
}

}  // namespace iplug
