/*
 * Installs the wiring first, so it is in place when runApplication() starts.
 */
#include "app/app_wiring.h"
#include "app/startup.h"

int main(int argc, char *argv[]) {
    installAppWiring();
    return runApplication(argc, argv);
}
