#pragma once

#include <QWidget>

class DenseCheckboxTile;
class QPushButton;
class SettingsDropdown;

// Tab 0 of the settings: the interface language, start-up behaviour, NAS detection and, at the
// bottom, the button that restores the default settings.
class SettingsGeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsGeneralTab(QWidget *parent = nullptr);
    ~SettingsGeneralTab() override;

    // Asks, then restores the defaults, removes the start-at-login entry and restarts rclone.
    void restoreDefaults();

    SettingsDropdown *languageDropdown() const { return m_language; }
    DenseCheckboxTile *launchAtLoginTile() const { return m_launchAtLogin; }

private:
    void showState();

    SettingsDropdown *m_language;
    DenseCheckboxTile *m_launchAtLogin;
    DenseCheckboxTile *m_startMinimized;
    DenseCheckboxTile *m_detectNas;
    QPushButton *m_restore;
};
