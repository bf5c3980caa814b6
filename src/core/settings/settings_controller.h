#pragma once

#include "core/settings/settings_state.h"

#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

class ProtectedStore;
class SecureSharedPreferences;
class SettingsStore;

// The single holder of the current SettingsState. Screens connect to changed() and read state();
// code outside the screens calls the updaters on instance().
//
// Every updater does nothing when the value equals the current one; otherwise it replaces the
// record, writes the stored form under the setting's key at once (the configuration password to
// the encrypted values), then emits changed(). All calls belong to the user-interface thread.
class SettingsController : public QObject {
    Q_OBJECT
public:
    // The process-wide instance, made on the first call over SettingsStore::instance() and
    // SecureSharedPreferences::getInstance(), holding the built-in record until loadSettings().
    static SettingsController *instance();
    // The same instance; the first call of either form makes it with these stores, later calls
    // ignore the arguments. The start-up makes this call once both stores are open.
    static SettingsController *instance(SettingsStore *store, SecureSharedPreferences *secure);

    // A separate holder (tests). protectedStore nullptr: the platform's protected store.
    SettingsController(SettingsStore *store, SecureSharedPreferences *secure,
                       ProtectedStore *protectedStore = nullptr, QObject *parent = nullptr);

    const SettingsState &state() const { return m_state; }

    // Builds the record from the store, makes it current and switches the interface language to
    // its locale (localeChanged is emitted even when the locale stayed the same).
    void loadSettings();
    // Puts the settings back to their defaults, one updater after another; the six confirmation
    // and notice toggles, rclone's configuration file location and its password are left as
    // they are.
    void restoreAll();
    // The settings restoreAll() would change now, by settings key: those it puts back that differ
    // from their defaults, the language first.
    QStringList restoreWouldChange() const;

    void updateUILanguage(UILanguage language);
    void updateThemeMode(ThemeMode mode);
    void updateThemeColor(quint32 argb);
    void updateBrightness(Brightness brightness);
    void updateExplorerViewLayout(ExplorerViewLayout layout);
    void updateLaunchAtLogin(bool value);
    void updateStartMinimized(bool value);
    void updateAutoDetectSynologyNAS(bool value);
    void updateConfirmDragAndDrop(bool value);
    void updateConfirmDeleteFilesCompare(bool value);
    void updateShowComparisonCompleted(bool value);
    void updateShowSyncCompletionNotification(bool value);
    void updateShowNetworkErrorDialog(bool value);
    void updateShowDownloadJobs(bool value);
    void updateShowUploadJobs(bool value);
    void updateShowSyncJobs(bool value);
    void updateShowJobStateLog(bool value);
    void updateKillRcloneWithApp(bool value);
    void updateRcloneLogEnabled(bool value);
    void updateRcloneLogLevel(RcloneLogLevel level);
    void updateRcloneLogFolder(const QString &value);
    void updateRcloneLogFileName(const QString &value);
    void updateRcloneGlobalFlags(const QString &value);
    void updateLocalRcloneLocation(const QString &value);
    void updateLocalRcloneConfigLocation(const QString &value);
    void updateDefaultDownloadFolder(const QString &value);
    void updateDefaultUploadFolder(const QString &value);
    void updateRcloneConfigPassword(const QString &value);
    void updateRcloneConfigPasswordCommand(const QString &value);
    void updateLocalRclonePort(int value);
    void updateCheckForUpdatesAutomatically(bool value);
    void updateShowLocalCloudFolders(bool value);

    // Writes a flag, an integer or a text under the key; any other kind writes nothing (false).
    bool saveSetting(const QString &key, const QVariant &value);
    // Stores the text as the encrypted configuration password.
    bool saveSecureSetting(const QString &text);

Q_SIGNALS:
    // The record was replaced; read state().
    void changed();
    // The interface language is to switch to this locale now (the localization area follows it).
    void localeChanged(const QLocale &locale);

private:
    template <auto Member> void update(const typename SettingTraits<Member>::ValueType &value);

    SettingsStore *m_store;
    SecureSharedPreferences *m_secure;
    ProtectedStore *m_protectedStore;
    SettingsState m_state;
};
