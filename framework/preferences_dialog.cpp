/*
 * Builds the preferences dialog from the host's device lists and current settings, and returns
 * while it is still open. Each choice is a combo box whose entry ids are the stored values, with
 * the empty id for a default or none. Changing the driver refills the outputs; OK reads the ids
 * back into a copy of the settings and applies it. One heap record carries the host, the
 * completion and the combo boxes between these handlers.
 */
#include "framework/preferences_dialog.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

namespace iplug {

namespace {

constexpr int rates[] = {44100, 48000, 88200, 96000};
constexpr int buffers[] = {64, 128, 256, 512, 1024, 2048};

// Made by ShowPreferences and freed with the dialog's response handler. The host is not owned and
// must outlive the dialog.
struct Prefs {
    IPlugAPPHost* host;
    std::function<void(bool)> done;
    GtkWidget* driver;
    GtkWidget* output;
    GtkWidget* rate;
    GtkWidget* buffer;
    GtkWidget* midiIn;
    GtkWidget* midiOut;
};

// `emptyText`, when given, is the first entry and stands for the empty name.
GtkWidget* combo(const char* name, const std::vector<std::string>& entries, const std::string& selected,
                 const char* emptyText = nullptr) {
    GtkWidget* c = gtk_combo_box_text_new();
    gtk_widget_set_name(c, name);
    if (emptyText) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c), "", emptyText);
    for (const std::string& e : entries) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c), e.c_str(), e.c_str());
    // A stored name that is not present is kept, so that OK does not forget it.
    bool present = selected.empty() || std::find(entries.begin(), entries.end(), selected) != entries.end();
    // A sample rate of 192000, which is not in the list, is added at the end and selected.
    if (!present) gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(c), selected.c_str(), selected.c_str());
    // Selecting by id fails when no entry has it, as for an empty name without `emptyText`; the
    // first entry is taken then.
    if (!gtk_combo_box_set_active_id(GTK_COMBO_BOX(c), selected.c_str())) gtk_combo_box_set_active(GTK_COMBO_BOX(c), 0);
    return c;
}

std::vector<std::string> numbers(const int* first, const int* last) {
    std::vector<std::string> out;
    for (const int* p = first; p != last; ++p) out.push_back(std::to_string(*p));
    return out;
}

// Nothing selected reads as the empty name, the same as the default entry.
std::string chosen(GtkWidget* c) {
    const gchar* id = gtk_combo_box_get_active_id(GTK_COMBO_BOX(c));
    return id ? id : "";
}

// The whole text must be a number: "48000" gives 48000, while an empty text gives the fallback.
int chosenNumber(GtkWidget* c, int fallback) {
    std::string text = chosen(c);
    int v = fallback;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size() ? v : fallback;
}

// Output names belong to one driver, so after a change of driver the old choice is dropped and the
// default selected.
void refillOutputs(GtkComboBox*, gpointer data) {
    auto* p = static_cast<Prefs*>(data);
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(p->output));
    gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(p->output), "", "(default)");
    for (const std::string& name : p->host->AudioOutputs(chosen(p->driver))) {
        gtk_combo_box_text_append(GTK_COMBO_BOX_TEXT(p->output), name.c_str(), name.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(p->output), 0);
}

// Labels take the first column; only the widgets in the second grow with the dialog.
void attach(GtkGrid* grid, int row, const char* label, GtkWidget* widget) {
    GtkWidget* l = gtk_label_new(label);
    gtk_widget_set_halign(l, GTK_ALIGN_START);
    gtk_grid_attach(grid, l, 0, row, 1, 1);
    gtk_widget_set_hexpand(widget, TRUE);
    gtk_grid_attach(grid, widget, 1, row, 1, 1);
}

}  // namespace

void ShowPreferences(GtkWindow* parent, IPlugAPPHost& host, std::function<void(bool)> done) {
    const AppSettings& s = host.Settings();
    GtkWidget* dialog = gtk_dialog_new_with_buttons("Preferences", parent,
                                                    GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                    "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    auto* p = new Prefs{&host, std::move(done), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    // The driver box comes first because the outputs are listed for the driver selected in it.
    p->driver = combo("driver", host.AudioDrivers(), s.audioDriver, "(first with an output)");
    std::vector<std::string> outputs = host.AudioOutputs(chosen(p->driver));
    p->output = combo("output", outputs, s.audioOutput, "(default)");
    p->rate = combo("rate", numbers(std::begin(rates), std::end(rates)), std::to_string(s.sampleRate));
    p->buffer = combo("buffer", numbers(std::begin(buffers), std::end(buffers)), std::to_string(s.bufferSize));
    p->midiIn = combo("midiIn", host.MidiInputs(), s.midiInput, "(none)");
    p->midiOut = combo("midiOut", host.MidiOutputs(), s.midiOutput, "(none)");
    // Connected only after both boxes are filled: the driver's initial selection would otherwise
    // run the refill before the output box exists, and a later one would lose the stored output.
    g_signal_connect(p->driver, "changed", G_CALLBACK(&refillOutputs), p);

    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    attach(GTK_GRID(grid), 0, "Audio driver", p->driver);
    attach(GTK_GRID(grid), 1, "Output device", p->output);
    attach(GTK_GRID(grid), 2, "Sample rate", p->rate);
    attach(GTK_GRID(grid), 3, "Buffer size", p->buffer);
    attach(GTK_GRID(grid), 4, "MIDI input", p->midiIn);
    attach(GTK_GRID(grid), 5, "MIDI output", p->midiOut);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid);

    g_signal_connect_data(
        dialog, "response",
        G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
            auto* prefs = static_cast<Prefs*>(data);
            // Cancel and closing the window both count as not OK and leave the settings alone.
            bool ok = response == GTK_RESPONSE_OK;
            if (ok) {
                // Starting from the current settings keeps the fields that have no control here,
                // and gives the two numbers their fallbacks.
                AppSettings next = prefs->host->Settings();
                next.audioDriver = chosen(prefs->driver);
                next.audioOutput = chosen(prefs->output);
                next.sampleRate = chosenNumber(prefs->rate, next.sampleRate);
                next.bufferSize = chosenNumber(prefs->buffer, next.bufferSize);
                next.midiInput = chosen(prefs->midiIn);
                next.midiOutput = chosen(prefs->midiOut);
                prefs->host->ApplySettings(next);
            }
            // Moved out before the dialog is destroyed, since the record is freed with the
            // handler. The completion thus runs when the dialog is already gone.
            auto finish = std::move(prefs->done);
            prefs->done = nullptr;
            gtk_widget_destroy(GTK_WIDGET(d));
            if (finish) finish(ok);
        }),
        p, +[](gpointer data, GClosure*) { delete static_cast<Prefs*>(data); }, GConnectFlags(0));
    gtk_widget_show_all(dialog);
}

}  // namespace iplug
