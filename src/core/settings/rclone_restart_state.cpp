/*
 * Remembers the settings at one moment, tells whether later ones differ, and can put the
 * remembered ones back. takeSnapshot() has to come first: without a snapshot check() returns false
 * and restore() changes no setting.
 */
#include "core/settings/rclone_restart_state.h"

#include "core/settings/settings_controller.h"

RcloneRestartState::Snapshot RcloneRestartState::Snapshot::of(const SettingsState &state) {
    // Values are matched by position, so their order must follow the members of Snapshot. A
    // setting added here needs its updater in restore() too.
    return Snapshot{state.localRcloneLocation,   state.localRcloneConfigLocation,
                    state.defaultDownloadFolder, state.defaultUploadFolder,
                    state.rcloneGlobalFlags,     state.rcloneConfigPassword,
                    state.rcloneLogEnabled,      state.rcloneLogFolder,
                    state.rcloneLogFileName,     state.rcloneLogLevel};
}

RcloneRestartState &RcloneRestartState::instance() {
    static RcloneRestartState state;
    return state;
}

void RcloneRestartState::takeSnapshot(const SettingsState &state) {
    m_snapshot = Snapshot::of(state);
    m_pending = false;
}

bool RcloneRestartState::check(const SettingsState &state) {
    // Compared afresh each time, so a setting changed and then changed back is no longer pending.
    m_pending = m_snapshot && !(*m_snapshot == Snapshot::of(state));
    return m_pending;
}

void RcloneRestartState::restore(SettingsController &controller) {
    if (m_snapshot) {
        // Copied first: each updater notifies watchers, which may look at this state.
        const Snapshot saved = *m_snapshot;
        controller.updateLocalRcloneLocation(saved.localRcloneLocation);
        controller.updateLocalRcloneConfigLocation(saved.localRcloneConfigLocation);
        controller.updateDefaultDownloadFolder(saved.defaultDownloadFolder);
        controller.updateDefaultUploadFolder(saved.defaultUploadFolder);
        controller.updateRcloneGlobalFlags(saved.rcloneGlobalFlags);
        controller.updateRcloneConfigPassword(saved.rcloneConfigPassword);
        controller.updateRcloneLogEnabled(saved.rcloneLogEnabled);
        controller.updateRcloneLogFolder(saved.rcloneLogFolder);
        controller.updateRcloneLogFileName(saved.rcloneLogFileName);
        controller.updateRcloneLogLevel(saved.rcloneLogLevel);
    }
    // Cleared last, so a watcher that calls check() between two updates still compares with the
    // snapshot.
    clear();
}

void RcloneRestartState::clear() {
    m_snapshot.reset();
    m_pending = false;
}
