/*
 * Owns the current settings record and passes each change on to the stores and to the listeners.
 * The named updaters lead into one template that compares, replaces the record, writes the stored
 * form and emits changed(), in that order. The language has a path of its own because it carries
 * the locale along and emits a second signal. loadSettings replaces the whole record at once,
 * while restoreAll goes through the updaters; restoreWouldChange reads the same macro list, so the
 * two agree on what a restore touches.
 */
#include "core/settings/settings_controller.h"

#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_store.h"

SettingsController *SettingsController::instance() {
    return instance(SettingsStore::instance(), nullptr);
}

SettingsController *SettingsController::instance(SettingsStore *store,
                                                 SecureSharedPreferences *secure) {
    // The initialiser runs once, so the fallback to getInstance(), which may create the salt, is
    // taken only if the first call brings no encrypted store.
    static SettingsController *controller =
        new SettingsController(store, secure ? secure : SecureSharedPreferences::getInstance());
    return controller;
}

SettingsController::SettingsController(SettingsStore *store, SecureSharedPreferences *secure,
                                       ProtectedStore *protectedStore, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_secure(secure)
    , m_protectedStore(protectedStore) {}

void SettingsController::loadSettings() {
    m_store->sync();
    // The record is in place before the signals go out, so a slot that reads state() sees the
    // loaded values. There is no comparison with the earlier record: both signals are sent on
    // every load.
    m_state = SettingsState::createFromPreferences(*m_store, *m_secure, m_protectedStore);
    Q_EMIT changed();
    Q_EMIT localeChanged(m_state.locale);
}

// The member pointer picks the value type, key and kind of storage from SettingTraits at compile
// time. The body stands here and not in the header, so only this file can use it.
template <auto Member>
void SettingsController::update(const typename SettingTraits<Member>::ValueType &value) {
    using Traits = SettingTraits<Member>;
    // This also ends a loop: a control that answers changed() by calling its updater with the
    // value just set gets no further.
    if (m_state.*Member == value) {
        return;
    }
    m_state = m_state.template with<Member>(value);
    // The branch not taken is dropped at compile time, which it must be, as saveSecureSetting
    // accepts only text. It gets no key and writes to the configuration password's entry, so this
    // branch fits that one setting.
    if constexpr (Traits::storage == SettingStorage::encrypted) {
        saveSecureSetting(value);
    } else {
        saveSetting(QString::fromLatin1(Traits::key), settingStoredForm(value));
    }
    Q_EMIT changed();
}

void SettingsController::updateUILanguage(UILanguage language) {
    if (m_state.uiLanguage == language) {
        return;
    }
    const QLocale locale = uiLanguageLocale(language);
    // Both fields change in one assignment, so no slot sees the new language with the old locale.
    // Only the language is saved; the locale follows from it through uiLanguageLocale.
    m_state =
        m_state.with<&SettingsState::uiLanguage>(language).with<&SettingsState::locale>(locale);
    saveSetting(QString::fromLatin1(SettingsKeys::uiLanguage), settingStoredForm(language));
    Q_EMIT changed();
    Q_EMIT localeChanged(locale);
}

void SettingsController::updateThemeMode(ThemeMode mode) {
    update<&SettingsState::themeMode>(mode);
}

void SettingsController::updateThemeColor(quint32 argb) {
    update<&SettingsState::themeColor>(argb);
}

void SettingsController::updateBrightness(Brightness brightness) {
    update<&SettingsState::brightness>(brightness);
}

void SettingsController::updateExplorerViewLayout(ExplorerViewLayout layout) {
    update<&SettingsState::explorerViewLayout>(layout);
}

void SettingsController::updateLaunchAtLogin(bool value) {
    update<&SettingsState::launchAtLogin>(value);
}

void SettingsController::updateStartMinimized(bool value) {
    update<&SettingsState::startMinimized>(value);
}

void SettingsController::updateAutoDetectSynologyNAS(bool value) {
    update<&SettingsState::autoDetectSynologyNAS>(value);
}

// From here to updateShowNetworkErrorDialog the toggles are missing from the restore list below,
// so restoreAll leaves them as the user set them.
void SettingsController::updateConfirmDragAndDrop(bool value) {
    update<&SettingsState::confirmDragAndDrop>(value);
}

void SettingsController::updateConfirmDeleteFilesCompare(bool value) {
    update<&SettingsState::confirmDeleteFilesCompare>(value);
}

void SettingsController::updateShowComparisonCompleted(bool value) {
    update<&SettingsState::showComparisonCompleted>(value);
}

void SettingsController::updateShowSyncCompletionNotification(bool value) {
    update<&SettingsState::showSyncCompletedNotification>(value);
}

void SettingsController::updateShowNetworkErrorDialog(bool value) {
    update<&SettingsState::showNetworkErrorDialog>(value);
}

void SettingsController::updateShowDownloadJobs(bool value) {
    update<&SettingsState::showDownloadJobs>(value);
}

void SettingsController::updateShowUploadJobs(bool value) {
    update<&SettingsState::showUploadJobs>(value);
}

void SettingsController::updateShowSyncJobs(bool value) {
    update<&SettingsState::showSyncJobs>(value);
}

void SettingsController::updateShowJobStateLog(bool value) {
    update<&SettingsState::showJobStateLog>(value);
}

void SettingsController::updateKillRcloneWithApp(bool value) {
    update<&SettingsState::killRcloneWithApp>(value);
}

// The ten updaters from here to updateRcloneConfigPassword match the fields of
// RcloneRestartState::Snapshot. They record and save the value at once, but it takes effect only
// when the server restarts, and nothing here starts that.
void SettingsController::updateRcloneLogEnabled(bool value) {
    update<&SettingsState::rcloneLogEnabled>(value);
}

void SettingsController::updateRcloneLogLevel(RcloneLogLevel level) {
    update<&SettingsState::rcloneLogLevel>(level);
}

void SettingsController::updateRcloneLogFolder(const QString &value) {
    update<&SettingsState::rcloneLogFolder>(value);
}

void SettingsController::updateRcloneLogFileName(const QString &value) {
    update<&SettingsState::rcloneLogFileName>(value);
}

void SettingsController::updateRcloneGlobalFlags(const QString &value) {
    update<&SettingsState::rcloneGlobalFlags>(value);
}

void SettingsController::updateLocalRcloneLocation(const QString &value) {
    update<&SettingsState::localRcloneLocation>(value);
}

void SettingsController::updateLocalRcloneConfigLocation(const QString &value) {
    update<&SettingsState::localRcloneConfigLocation>(value);
}

void SettingsController::updateDefaultDownloadFolder(const QString &value) {
    update<&SettingsState::defaultDownloadFolder>(value);
}

void SettingsController::updateDefaultUploadFolder(const QString &value) {
    update<&SettingsState::defaultUploadFolder>(value);
}

// An empty text is encrypted and stored like any other; the entry is not removed.
void SettingsController::updateRcloneConfigPassword(const QString &value) {
    update<&SettingsState::rcloneConfigPassword>(value);
}

void SettingsController::updateRcloneConfigPasswordCommand(const QString &value) {
    update<&SettingsState::rcloneConfigPasswordCommand>(value);
}

void SettingsController::updateLocalRclonePort(int value) {
    update<&SettingsState::localRclonePort>(value);
}

void SettingsController::updateCheckForUpdatesAutomatically(bool value) {
    update<&SettingsState::checkForUpdatesAutomatically>(value);
}

void SettingsController::updateShowLocalCloudFolders(bool value) {
    update<&SettingsState::showLocalCloudFolders>(value);
}

namespace {

// What Restore Default Settings puts back, in this order; every other setting stays. The
// configuration file and its password stay: they are how rclone reaches the user's remotes, and
// losing them would lose every remote at the restart that follows. The language goes first and
// through its own updater, which switches the interface.
#define NIMBARA_RESTORED_SETTINGS(X)                                                               \
    X(brightness)                                                                                  \
    X(checkForUpdatesAutomatically)                                                                \
    X(launchAtLogin)                                                                               \
    X(localRclonePort)                                                                             \
    X(explorerViewLayout)                                                                          \
    X(localRcloneLocation)                                                                         \
    X(defaultDownloadFolder)                                                                       \
    X(defaultUploadFolder)                                                                         \
    X(themeColor)                                                                                  \
    X(themeMode)                                                                                   \
    X(showDownloadJobs)                                                                            \
    X(showUploadJobs)                                                                              \
    X(showSyncJobs)                                                                                \
    X(showJobStateLog)                                                                             \
    X(rcloneLogFolder)                                                                             \
    X(rcloneLogFileName)                                                                           \
    X(rcloneGlobalFlags)                                                                           \
    X(rcloneConfigPasswordCommand)                                                                 \
    X(rcloneLogLevel)                                                                              \
    X(rcloneLogEnabled)                                                                            \
    X(killRcloneWithApp)                                                                           \
    X(startMinimized)                                                                              \
    X(autoDetectSynologyNAS)                                                                       \
    X(showLocalCloudFolders)

// The log folder is set on top of the built-in record, and both functions below take their
// defaults from here so that they compare and restore the same value.
SettingsState restoredDefaults() {
    return SettingsState().with<&SettingsState::rcloneLogFolder>(
        SettingsState::defaultRcloneLogFolder());
}

} // namespace

// Each setting that differs is written and announced on its own, so slots meet records that are
// only partly restored. With just the brightness and the port changed, changed() is emitted twice.
void SettingsController::restoreAll() {
    const SettingsState defaults = restoredDefaults();
    updateUILanguage(defaults.uiLanguage);
// Expands each list entry into one update call with that field's default, so a field added to the
// list is both restored here and reported by restoreWouldChange.
#define NIMBARA_RESTORE_SETTING(field) update<&SettingsState::field>(defaults.field);
    NIMBARA_RESTORED_SETTINGS(NIMBARA_RESTORE_SETTING)
#undef NIMBARA_RESTORE_SETTING
}

QStringList SettingsController::restoreWouldChange() const {
    const SettingsState defaults = restoredDefaults();
    QStringList keys;
    if (m_state.uiLanguage != defaults.uiLanguage)
        keys.append(QString::fromLatin1(SettingsKeys::uiLanguage));
// Uses the same equality as update, so a key is listed just when restoreAll would write it. Each
// field in the list needs a SettingsKeys constant of the same name, or this does not compile.
#define NIMBARA_RESTORE_DIFFERS(field)                                                             \
    if (!(m_state.field == defaults.field))                                                        \
        keys.append(QString::fromLatin1(SettingsKeys::field));
    NIMBARA_RESTORED_SETTINGS(NIMBARA_RESTORE_DIFFERS)
#undef NIMBARA_RESTORE_DIFFERS
    return keys;
}

// Decides by the variant's type and converts nothing: a floating-point number or an invalid
// variant returns false without reaching the store. A setting with another stored kind needs a
// case here.
bool SettingsController::saveSetting(const QString &key, const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::QString:
        return m_store->set(key, value);
    default:
        return false;
    }
}

// Writes under the name moveOldConfigPassword reads and moves to, so the next load finds the text.
bool SettingsController::saveSecureSetting(const QString &text) {
    return m_secure->setString(QLatin1String(SecureSharedPreferences::kConfigPasswordName), text);
}
