// The standalone configurator: ORVEL6_SIMULATE=1 runs it against the simulated instrument.
#include <gtk/gtk.h>

#include "app/app_entry.h"

int main(int argc, char** argv) {
    orvel6::AppOptions options = orvel6::parseCommandLine(argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        g_printerr("ORVEL 6 Configurator: cannot open a display\n");
        return 1;
    }
    orvel6::ConfiguratorApp app(options, [] { gtk_main_quit(); });
    if (!app.ended()) gtk_main();
    return app.exitCode();
}
