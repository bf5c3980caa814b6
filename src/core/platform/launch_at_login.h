#pragma once

#include <QString>

// Start at login through the desktop's autostart folder: an entry file in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart when the variable is unset or not absolute).
class LaunchAtLogin {
public:
    static QString entryPath();
    // Whether our entry is there and not switched off by the desktop (Hidden=true).
    static bool isEnabled();
    // Writes the entry that starts this executable with no arguments; false when it could not be
    // written.
    static bool enable(const QString &executable);
    // Removes our entry; true when none is left.
    static bool disable();
    // Creates or removes the entry for the running program.
    static bool apply(bool enabled);

    // The entry's text, the executable quoted as desktop entries want it.
    static QString desktopEntry(const QString &executable);
};
