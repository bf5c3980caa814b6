/*
 * Registers the root screen, explorer panels, window glue and app wiring, then runs the
 * application and returns its exit code.
 */
#include "app_wiring.h"
#include "startup.h"
#include "util/gui/window_glue.h"
#include "view/explorer/explorer_panel_installer.h"
#include "view/main_page.h"

int main(int argc, char *argv[]) {
    installMainPageAsRootScreen();
    installExplorerPanels();
    installWindowGlue();
    installAppWiring();
    return runApplication(argc, argv);
}
