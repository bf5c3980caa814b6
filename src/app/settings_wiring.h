#pragma once

// The settings' part of the composition root: the ribbon's "General settings" entry opens the
// settings dialog, and the start-up reads whether the program starts at login from the
// desktop's autostart folder.
void installSettingsWiring();
