#pragma once

#include "core/base/brightness.h"

#include <QList>
#include <QLocale>
#include <QString>
#include <QVariant>

#include <optional>
#include <string_view>
#include <utility>

class ProtectedStore;
class SecureSharedPreferences;
class SettingsStore;

// The interface languages; the stored integer is the index.
enum class UILanguage {
    english,
    korean,
    french,
    german,
    chineseSimplified,
    chineseTraditional,
    japanese,
    spanish
};
// Two explorer panels side by side (horizontal) or one above the other (vertical).
enum class ExplorerViewLayout { horizontal, vertical };
enum class ThemeMode { system, light, dark };
// Stored as the word rclone's --log-level takes ("DEBUG", ...).
enum class RcloneLogLevel { debug, info, notice, error };

// All values of an enumeration, in index order.
template <typename E> const QList<E> &enumValues();
template <> const QList<UILanguage> &enumValues<UILanguage>();
template <> const QList<ExplorerViewLayout> &enumValues<ExplorerViewLayout>();
template <> const QList<ThemeMode> &enumValues<ThemeMode>();
template <> const QList<Brightness> &enumValues<Brightness>();
template <> const QList<RcloneLogLevel> &enumValues<RcloneLogLevel>();

// The value's name ("chineseTraditional", "vertical", "dark", "notice").
QString enumName(UILanguage value);
QString enumName(ExplorerViewLayout value);
QString enumName(ThemeMode value);
QString enumName(Brightness value);
QString enumName(RcloneLogLevel value);
// Type name, a point and the value's name: "UILanguage.english", "RcloneLogLevel.notice".
QString enumText(UILanguage value);
QString enumText(ExplorerViewLayout value);
QString enumText(ThemeMode value);
QString enumText(RcloneLogLevel value);

// The first value whose name equals the text, ignoring case; nothing for a missing text or no
// match.
template <typename E>
std::optional<E> enumByName(const QList<E> &values, const std::optional<QString> &text) {
    if (!text) {
        return std::nullopt;
    }
    const QString wanted = text->toLower();
    for (E value : values) {
        if (enumName(value).toLower() == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

QString uiLanguageDisplayName(UILanguage language); // "Chinese Traditional"
QLocale uiLanguageLocale(UILanguage language);      // zh_TW
QString rcloneLogLevelWord(RcloneLogLevel level);   // "NOTICE"

// How a setting lives in the settings store.
enum class SettingStorage {
    plain,                // under its key, in the stored form of its type
    plainComputedDefault, // as plain; a missing key gets a default computed at each load
    encrypted,            // an encrypted value of the same name (SecureSharedPreferences)
    derived,              // not stored: follows another setting
};

// The one table of settings: type, field, settings key, storage, default.
// The stored form follows from the type: flag as flag, integer as integer, text as text, the
// enumerations UILanguage and ExplorerViewLayout as their index, ThemeMode as its name,
// RcloneLogLevel as rclone's word, Brightness as a flag (true for dark), the theme colour as the
// 32-bit ARGB integer.
#define NIMBARA_SETTINGS_TABLE(X)                                                                  \
    X(bool, checkForUpdatesAutomatically, "zeltra.checkForUpdatesAutomatically", plain, true)      \
    X(bool, launchAtLogin, "zeltra.launchAtLogin", plain, false)                                   \
    X(int, localRclonePort, "zeltra.localRclonePort", plain, 5572)                                 \
    X(UILanguage, uiLanguage, "zeltra.uiLanguage", plain, UILanguage::english)                     \
    X(QLocale, locale, "", derived, QLocale(QLocale::English, QLocale::UnitedStates))              \
    X(ExplorerViewLayout, explorerViewLayout, "zeltra.explorerViewLayout", plain,                  \
      ExplorerViewLayout::horizontal)                                                              \
    X(QString, localRcloneLocation, "zeltra.rcloneLocation", plain, QString())                     \
    X(QString, localRcloneConfigLocation, "zeltra.rcloneConfigLocation", plain, QString())         \
    X(QString, defaultDownloadFolder, "zeltra.defaultDownloadFolder", plain, QString())            \
    X(QString, defaultUploadFolder, "zeltra.defaultUploadFolder", plain, QString())                \
    X(Brightness, brightness, "zeltra.brightness", plain, Brightness::light)                       \
    X(bool, confirmDragAndDrop, "zeltra.confirmDragAndDrop", plain, true)                          \
    X(bool, showComparisonCompleted, "zeltra.showComparisonCompleted", plain, true)                \
    X(bool, showDuplicateNameDialog, "zeltra.showDuplicateNameDialog", plain, true)                \
    X(bool, confirmDeleteFilesCompare, "zeltra.confirmDeleteFilesCompare", plain, true)            \
    X(bool, showSyncCompletedNotification, "zeltra.showSyncCompletionNotification", plain, true)   \
    X(bool, showNetworkErrorDialog, "zeltra.showNetworkErrorDialog", plain, true)                  \
    X(quint32, themeColor, "zeltra.themeColor", plain, 0xFF2196F3u)                                \
    X(ThemeMode, themeMode, "zeltra.themeMode", plain, ThemeMode::system)                          \
    X(bool, showDownloadJobs, "zeltra.showDownloadJobs", plain, true)                              \
    X(bool, showUploadJobs, "zeltra.showUploadJobs", plain, true)                                  \
    X(bool, showSyncJobs, "zeltra.showSyncJobs", plain, true)                                      \
    X(bool, showJobStateLog, "zeltra.showJobStateLog", plain, true)                                \
    X(QString, rcloneLogFolder, "zeltra.rcloneLogFolder", plainComputedDefault, QString())         \
    X(QString, rcloneLogFileName, "zeltra.rcloneLogFileName", plain, QStringLiteral("rclone.log")) \
    X(QString, rcloneGlobalFlags, "zeltra.rcloneGlobalFlags", plain,                               \
      QStringLiteral("--s3-directory-markers"))                                                    \
    X(QString, rcloneConfigPassword, "zeltra.rcloneConfigPassword", encrypted, QString())          \
    X(QString, rcloneConfigPasswordCommand, "zeltra.rcloneConfigPasswordCommand", plain,           \
      QString())                                                                                   \
    X(RcloneLogLevel, rcloneLogLevel, "zeltra.rcloneLogLevel", plain, RcloneLogLevel::notice)      \
    X(bool, rcloneLogEnabled, "zeltra.rcloneLogEnabled", plain, false)                             \
    X(bool, killRcloneWithApp, "zeltra.killRcloneWithApp", plain, true)                            \
    X(bool, startMinimized, "zeltra.startMinimized", plain, false)                                 \
    X(bool, autoDetectSynologyNAS, "zeltra.autoDetectSynologyNAS", plain, true)                    \
    X(bool, showLocalCloudFolders, "zeltra.showLocalCloudFolders", plain, true)

// The settings keys by field name, for code that reads the store directly:
// SettingsKeys::killRcloneWithApp is "zeltra.killRcloneWithApp".
namespace SettingsKeys {
#define NIMBARA_SETTINGS_KEY(Type, field, key, storage, def)                                       \
    inline constexpr const char *field = key;
NIMBARA_SETTINGS_TABLE(NIMBARA_SETTINGS_KEY)
#undef NIMBARA_SETTINGS_KEY
} // namespace SettingsKeys

// Every other key of the settings store: state the program keeps for itself, and the service
// hosts that are empty by default. No key holds "/".
namespace PreferenceKeys {
inline constexpr const char *connections = "connections";               // saved connections, JSON
inline constexpr const char *internalConnection = "internalConnection"; // the embedded server
inline constexpr const char *serverPort = "serverPort";                 // the channel's port
// The embedded server this program started and may leave running: its process id, start time
// and port, so that a later run adopts it only when it is provably that process.
inline constexpr const char *embeddedServerProcess = "embeddedServerProcess";
inline constexpr const char *panelCount = "panelCount";
inline constexpr const char *isMenuVisible = "isMenuVisible";
inline constexpr const char *lastUpdateCheck = "lastUpdateCheck";
inline constexpr const char *trayAlreadyWarned = "tray_already_warned";
inline constexpr const char *displayConfigPrefix = "display-config"; // one per display arrangement
inline constexpr const char *installationId = "installation_id";
inline constexpr const char *secureSalt = "secure_salt";
inline constexpr const char *securePrefix = "secure_"; // the encrypted values
// Names of encrypted values: the embedded server's remote-control account.
inline constexpr const char *rcUser = "nimbara.rcUser";
inline constexpr const char *rcPassword = "nimbara.rcPassword";
inline constexpr const char *analyticsHost = "zeltra.analyticsHost";
inline constexpr const char *telemetryHost = "zeltra.telemetryHost";
inline constexpr const char *telemetryDigestConstant = "zeltra.telemetryDigestConstant";
// Folder compare: the exclusion rules (a list of JSON texts) and the six display toggles.
inline constexpr const char *excludedFilters = "excludedFilters";
inline constexpr const char *isShowCopyToRight = "isShowCopyToRight";
inline constexpr const char *isShowDelete = "isShowDelete";
inline constexpr const char *isShowCopyToLeft = "isShowCopyToLeft";
inline constexpr const char *isShowEqual = "isShowEqual";
inline constexpr const char *isShowNotEqual = "isShowNotEqual";
inline constexpr const char *isShowError = "isShowError";
// The update feed (a JSON document naming the newest version) and the base address of the
// feature forum: both empty by default, and nothing is fetched while they are.
inline constexpr const char *updateFeedUrl = "zeltra.updateFeedUrl";
inline constexpr const char *forumBaseUrl = "zeltra.forumBaseUrl";
// The maker's web site (licence agreement and support pages) and feedback mailbox; built-in
// values apply while these are unset.
inline constexpr const char *makerWebsite = "zeltra.makerWebsite";
inline constexpr const char *feedbackMailbox = "zeltra.feedbackMailbox";

// This window's selected connection: the main window has its own key, all secondary windows
// share one.
QString selectedConnectionKey();
// This window's tabs of one explorer panel ("tabs_" and the panel index).
QString panelTabsKey(int panelIndex);
} // namespace PreferenceKeys

// The immutable record of the user's settings. The settings controller holds the one current
// record and replaces it whole on every change; readers get it as a const reference.
// A default-made record is the built-in one held until the first load: every default of the
// table, the log folder empty.
struct SettingsState {
#define NIMBARA_SETTINGS_FIELD(Type, field, key, storage, def) Type field = def;
    NIMBARA_SETTINGS_TABLE(NIMBARA_SETTINGS_FIELD)
#undef NIMBARA_SETTINGS_FIELD

    bool operator==(const SettingsState &other) const = default;

    // A copy with one field replaced (copyWith). The duplicate-name flag is only loaded and kept.
    template <auto Member, typename V> SettingsState with(V &&value) const;

    // Builds the record from the store: missing keys give the defaults; the configuration password
    // is first moved out of the protected store or the plain key into the encrypted values.
    // protectedStore nullptr: the platform's store.
    static SettingsState createFromPreferences(SettingsStore &store,
                                               SecureSharedPreferences &secure,
                                               ProtectedStore *protectedStore = nullptr);

    // The log folder a missing zeltra.rcloneLogFolder gets: the user's Documents folder
    // (computed at each load, never stored by the load).
    static QString defaultRcloneLogFolder();
};

// One row of the table at run time, for listings and checks.
struct SettingDescriptor {
    const char *field;
    const char *key; // empty for a derived setting
    SettingStorage storage;
    QVariant defaultStoredForm; // the stored form of the default; invalid when not stored
};
const QList<SettingDescriptor> &settingsTable();

// The stored form of a value, as written to the settings store.
QVariant settingStoredForm(bool value);
QVariant settingStoredForm(int value);
QVariant settingStoredForm(quint32 argb);
QVariant settingStoredForm(const QString &value);
QVariant settingStoredForm(UILanguage value);
QVariant settingStoredForm(ExplorerViewLayout value);
QVariant settingStoredForm(ThemeMode value);
QVariant settingStoredForm(Brightness value);
QVariant settingStoredForm(RcloneLogLevel value);
QVariant settingStoredForm(const QLocale &value);

// Per-field facts from the table: SettingTraits<&SettingsState::themeMode>::key and so on.
template <auto Member> struct SettingTraits;
#define NIMBARA_SETTINGS_TRAITS(Type, field, k, s, def)                                            \
    template <> struct SettingTraits<&SettingsState::field> {                                      \
        using ValueType = Type;                                                                    \
        static constexpr const char *name = #field;                                                \
        static constexpr const char *key = k;                                                      \
        static constexpr SettingStorage storage = SettingStorage::s;                               \
    };
NIMBARA_SETTINGS_TABLE(NIMBARA_SETTINGS_TRAITS)
#undef NIMBARA_SETTINGS_TRAITS

template <auto Member, typename V> SettingsState SettingsState::with(V &&value) const {
    static_assert(std::string_view(SettingTraits<Member>::name) != "showDuplicateNameDialog",
                  "showDuplicateNameDialog is loaded and kept only");
    SettingsState copy = *this;
    copy.*Member = std::forward<V>(value);
    return copy;
}

// Reads one plain setting straight from the store, with the table's default (for the start-up and
// quit paths that read the store, not the record):
//     readStoredSetting<&SettingsState::rcloneLogLevel>(*SettingsStore::instance())
template <auto Member> auto readStoredSetting(const SettingsStore &store);

namespace settings_detail {
bool read(const SettingsStore &store, const QString &key, bool fallback);
int read(const SettingsStore &store, const QString &key, int fallback);
quint32 read(const SettingsStore &store, const QString &key, quint32 fallback);
QString read(const SettingsStore &store, const QString &key, const QString &fallback);
UILanguage read(const SettingsStore &store, const QString &key, UILanguage fallback);
ExplorerViewLayout read(const SettingsStore &store, const QString &key,
                        ExplorerViewLayout fallback);
ThemeMode read(const SettingsStore &store, const QString &key, ThemeMode fallback);
Brightness read(const SettingsStore &store, const QString &key, Brightness fallback);
RcloneLogLevel read(const SettingsStore &store, const QString &key, RcloneLogLevel fallback);
bool containsKey(const SettingsStore &store, const QString &key);
} // namespace settings_detail

template <auto Member> auto readStoredSetting(const SettingsStore &store) {
    using Traits = SettingTraits<Member>;
    static_assert(Traits::storage == SettingStorage::plain ||
                      Traits::storage == SettingStorage::plainComputedDefault,
                  "only plain settings are read straight from the store");
    const QString key = QString::fromLatin1(Traits::key);
    if constexpr (Traits::storage == SettingStorage::plainComputedDefault) {
        if (!settings_detail::containsKey(store, key)) {
            return SettingsState::defaultRcloneLogFolder();
        }
    }
    return settings_detail::read(store, key, SettingsState().*Member);
}
