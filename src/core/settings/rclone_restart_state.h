#pragma once

#include "core/settings/settings_state.h"

#include <optional>

class SettingsController;

// What the settings need to know about restarting the embedded server: the ten settings it was
// started with (as last restarted from the settings, or as they were while nothing was pending)
// and whether the current settings differ from them. Process-wide: it outlives the settings
// dialog, so a pending restart stays pending when the dialog is closed and opened again.
class RcloneRestartState {
public:
    // The settings that take effect only when the server restarts.
    struct Snapshot {
        QString localRcloneLocation;
        QString localRcloneConfigLocation;
        QString defaultDownloadFolder;
        QString defaultUploadFolder;
        QString rcloneGlobalFlags;
        QString rcloneConfigPassword;
        bool rcloneLogEnabled = false;
        QString rcloneLogFolder;
        QString rcloneLogFileName;
        RcloneLogLevel rcloneLogLevel = RcloneLogLevel::notice;

        static Snapshot of(const SettingsState &state);
        bool operator==(const Snapshot &other) const = default;
    };

    static RcloneRestartState &instance();

    bool isPending() const { return m_pending; }
    const std::optional<Snapshot> &snapshot() const { return m_snapshot; }

    // Remembers the settings the server runs with; nothing is pending afterwards.
    void takeSnapshot(const SettingsState &state);
    // Compares the settings with the snapshot and records the answer (nothing is pending while
    // there is no snapshot).
    bool check(const SettingsState &state);
    // Writes the snapshot's values back through the controller's updaters and clears the state.
    void restore(SettingsController &controller);
    // Forgets the snapshot and the pending flag.
    void clear();

private:
    std::optional<Snapshot> m_snapshot;
    bool m_pending = false;
};
