#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

class DenseCheckboxTile;
class QCheckBox;
class SettingsDropdown;

// Tab 1 of the settings: dark mode, the accent colour, the drag-and-drop confirmation, the job
// types the transfer log shows and the optional notification dialogs.
class SettingsInterfaceTab : public QWidget {
    Q_OBJECT
public:
    struct AccentColor {
        const char *name; // fixed English
        quint32 argb;
    };
    static const QList<AccentColor> &accentColors();
    // The entry the dropdown shows for a stored colour: Blue for one outside the list.
    static quint32 shownAccent(quint32 stored);

    explicit SettingsInterfaceTab(QWidget *parent = nullptr);
    ~SettingsInterfaceTab() override;

    DenseCheckboxTile *darkModeTile() const { return m_darkMode; }
    SettingsDropdown *accentDropdown() const { return m_accent; }

private:
    void showState();

    DenseCheckboxTile *m_darkMode;
    SettingsDropdown *m_accent;
    DenseCheckboxTile *m_confirmDrop;
    QCheckBox *m_download;
    QCheckBox *m_upload;
    QCheckBox *m_sync;
    DenseCheckboxTile *m_jobStateLog;
    DenseCheckboxTile *m_comparisonCompleted;
    DenseCheckboxTile *m_confirmCompareDelete;
    DenseCheckboxTile *m_syncNotification;
    DenseCheckboxTile *m_networkError;
};
