#pragma once

class SettingsController;

// Puts the interface in the settings' language now and follows every later change of it (the
// language setting, restoring all settings, loading them). Calling it again for the same
// controller adds nothing.
void applyInterfaceLanguageFromSettings(SettingsController *settings);
void applyInterfaceLanguageFromSettings();
