#pragma once

#include "core/settings/settings_state.h"

#include <QWidget>

class DenseCheckboxTile;
class LocationRow;
class QLabel;
class QAbstractButton;
class SettingsDropdown;
class TextInputRow;

// Tab 2 of the settings: how the embedded rclone server is started (executable, configuration
// file and its password, global flags, logging), the default transfer folders, whether rclone
// stops with the program, and the restart button. Shows a warning while the settings differ
// from those the server was started with.
class SettingsEmbeddedRcloneTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsEmbeddedRcloneTab(QWidget *parent = nullptr);
    // Reports the edits still waiting, so the restart guard sees them.
    ~SettingsEmbeddedRcloneTab() override;

    bool isRestartRequired() const { return m_restartRequired; }
    // Asks, then restarts rclone with the settings as they are now.
    void restartRclone();
    // Reports every edit still waiting for its 500 ms or to be finished.
    void flushPendingEdits();

    // The problem shown for the global flags, empty when none (a refused flag, a word rclone
    // would take as a folder to serve, a quote left open).
    static QString flagsProblem(const QString &flags);

    TextInputRow *globalFlagsRow() const { return m_flags; }
    TextInputRow *configPasswordRow() const { return m_password; }
    LocationRow *logFolderRow() const { return m_logFolder; }
    LocationRow *logFileRow() const { return m_logFile; }
    SettingsDropdown *logLevelDropdown() const { return m_logLevel; }
    DenseCheckboxTile *logEnabledTile() const { return m_logEnabled; }
    QLabel *restartWarning() const { return m_warning; }
    QLabel *debugLogNote() const { return m_debugNote; }

private:
    void rebuild();
    void showLoggingEnabled(bool enabled);
    // Asks the configured rclone which of its flags take a value, unless that is known.
    void learnFlagsOfConfiguredRclone();

    SettingsState m_lastState;
    bool m_restartRequired = false;
    QLabel *m_warning;
    QAbstractButton *m_restart;
    DenseCheckboxTile *m_stopOnExit;
    LocationRow *m_rcloneLocation;
    LocationRow *m_configLocation;
    LocationRow *m_downloadFolder;
    LocationRow *m_uploadFolder;
    TextInputRow *m_flags;
    TextInputRow *m_password;
    DenseCheckboxTile *m_logEnabled;
    LocationRow *m_logFolder;
    LocationRow *m_logFile;
    SettingsDropdown *m_logLevel;
    // Says that a DEBUG log holds secrets, while that level is chosen.
    QLabel *m_debugNote;
};
