#pragma once

class SettingsController;

// How screens reach the settings holder: the process-wide SettingsController. The first call
// loads the settings once more, so values the start-up wrote straight into the store in the
// meantime (the start-at-login state) reach the record, and the display language is set again.
SettingsController *settingsControllerProvider();
