/*
 * Hands out the shared settings controller; the reload sits in the static's initializer, so later
 * calls skip it.
 */
#include "controller/provider/settings_controller_provider.h"

#include "controller/settings_controller.h"

SettingsController *settingsControllerProvider() {
    static SettingsController *controller = [] {
        SettingsController *instance = SettingsController::instance();
        instance->loadSettings();
        return instance;
    }();
    return controller;
}
