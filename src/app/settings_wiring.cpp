#include "app/settings_wiring.h"

#include "app/startup.h"
#include "core/platform/launch_at_login.h"
#include "gui/shell/ribbon/ribbon_actions.h"
#include "gui/shell/settings/settings_dialog.h"

void installSettingsWiring() {
    ribbonActions().openGeneralSettings = [](QWidget *context) { openSettingsDialog(context); };
    // The entry on disk is the truth: a user may have removed it by other means.
    startupHooks().initLaunchAtStartup = []() -> std::optional<bool> {
        return LaunchAtLogin::isEnabled();
    };
}
