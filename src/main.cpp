#include "startup.h"
#include "util/gui/window_glue.h"
#include "view/main_page.h"

int main(int argc, char *argv[]) {
    installMainPageAsRootScreen();
    installWindowGlue();
    return runApplication(argc, argv);
}
