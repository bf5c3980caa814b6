/*
 * Turns the settings table into working code: names and stored forms of the values, a reader for
 * each stored type, the run-time listing and the loading of a whole record. Loading goes through
 * the table row by row; loadStoredSetting passes plain rows to readStoredSetting, which picks the
 * settings_detail::read overload by the type of the field's default. Each read has to undo the
 * settingStoredForm of the same type, so the two must change together. A value that is missing or
 * out of range ends as the default, not as an error.
 */
#include "core/settings/settings_state.h"

#include "core/base/global.h"

#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_store.h"

#include "core/base/path_helpers.h"

#include <limits>

// enumAt turns a stored integer into a value by its position here, so the order must be that of
// the enumerators, and a language left out could shift or lose stored choices. The list is built
// on first use and then shared.
template <> const QList<UILanguage> &enumValues<UILanguage>() {
    static const QList<UILanguage> values = {UILanguage::english,
                                             UILanguage::korean,
                                             UILanguage::french,
                                             UILanguage::german,
                                             UILanguage::chineseSimplified,
                                             UILanguage::chineseTraditional,
                                             UILanguage::japanese,
                                             UILanguage::spanish};
    return values;
}

template <> const QList<ExplorerViewLayout> &enumValues<ExplorerViewLayout>() {
    static const QList<ExplorerViewLayout> values = {ExplorerViewLayout::horizontal,
                                                     ExplorerViewLayout::vertical};
    return values;
}

// enumByName searches this list when a stored mode is read, so a mode absent here would load as
// the default.
template <> const QList<ThemeMode> &enumValues<ThemeMode>() {
    static const QList<ThemeMode> values = {ThemeMode::system, ThemeMode::light, ThemeMode::dark};
    return values;
}

template <> const QList<Brightness> &enumValues<Brightness>() {
    static const QList<Brightness> values = {Brightness::light, Brightness::dark};
    return values;
}

template <> const QList<RcloneLogLevel> &enumValues<RcloneLogLevel>() {
    static const QList<RcloneLogLevel> values = {RcloneLogLevel::debug, RcloneLogLevel::info,
                                                 RcloneLogLevel::notice, RcloneLogLevel::error};
    return values;
}

namespace {

// name serves enumName and enumText, displayName the name shown to people, and the last three
// fields the locale. Both strings are read as Latin-1.
struct LanguageRow {
    const char *name;
    const char *displayName;
    QLocale::Language language;
    QLocale::Territory territory;
    QLocale::Script script;
};

// Index order is the stored integer.
constexpr LanguageRow kLanguages[] = {
    {"english", "English", QLocale::English, QLocale::UnitedStates, QLocale::AnyScript},
    {"korean", "Korean", QLocale::Korean, QLocale::SouthKorea, QLocale::AnyScript},
    {"french", "French", QLocale::French, QLocale::France, QLocale::AnyScript},
    {"german", "German", QLocale::German, QLocale::Germany, QLocale::AnyScript},
    {"chineseSimplified", "Chinese Simplified", QLocale::Chinese, QLocale::China,
     QLocale::SimplifiedChineseScript},
    {"chineseTraditional", "Chinese Traditional", QLocale::Chinese, QLocale::Taiwan,
     QLocale::TraditionalChineseScript},
    {"japanese", "Japanese", QLocale::Japanese, QLocale::Japan, QLocale::AnyScript},
    {"spanish", "Spanish", QLocale::Spanish, QLocale::Spain, QLocale::AnyScript},
};

// There is no range check: the value must be an enumerator with a row in the table. Loaded values
// meet this, as enumAt lets through only 0 to 7 for this type.
const LanguageRow &languageRow(UILanguage language) {
    return kLanguages[int(language)];
}

// Takes the integer at 64 bits so that it is compared before any narrowing. With eight languages 7
// gives spanish, while 8 and -1 give nothing and the caller uses its fallback.
template <typename E> std::optional<E> enumAt(qint64 index) {
    const QList<E> &values = enumValues<E>();
    if (index < 0 || index >= values.size()) {
        return std::nullopt;
    }
    return values.at(index);
}

} // namespace

QString enumName(UILanguage value) {
    return QString::fromLatin1(languageRow(value).name);
}

QString enumName(ExplorerViewLayout value) {
    return value == ExplorerViewLayout::vertical ? QStringLiteral("vertical")
                                                 : QStringLiteral("horizontal");
}

QString enumName(ThemeMode value) {
    // Without a default branch a compiler can warn about a mode that has no case. system shares
    // the last return with any value outside the enumeration.
    switch (value) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}

QString enumName(Brightness value) {
    return value == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

// Reading a stored level compares it with these words, so changing one would make levels already
// stored under it load as the default.
QString enumName(RcloneLogLevel value) {
    switch (value) {
    case RcloneLogLevel::debug:
        return QStringLiteral("debug");
    case RcloneLogLevel::info:
        return QStringLiteral("info");
    case RcloneLogLevel::error:
        return QStringLiteral("error");
    case RcloneLogLevel::notice:
        break;
    }
    return QStringLiteral("notice");
}

QString enumText(UILanguage value) {
    return QStringLiteral("UILanguage.") + enumName(value);
}

QString enumText(ExplorerViewLayout value) {
    return QStringLiteral("ExplorerViewLayout.") + enumName(value);
}

QString enumText(ThemeMode value) {
    return QStringLiteral("ThemeMode.") + enumName(value);
}

QString enumText(RcloneLogLevel value) {
    return QStringLiteral("RcloneLogLevel.") + enumName(value);
}

QString uiLanguageDisplayName(UILanguage language) {
    return QString::fromLatin1(languageRow(language).displayName);
}

QLocale uiLanguageLocale(UILanguage language) {
    const LanguageRow &row = languageRow(language);
    return QLocale(row.language, row.script, row.territory);
}

// This form goes to the store and still reads back, because enumByName ignores case: "NOTICE"
// matches "notice".
QString rcloneLogLevelWord(RcloneLogLevel level) {
    return enumName(level).toUpper();
}

QVariant settingStoredForm(bool value) {
    return value;
}

QVariant settingStoredForm(int value) {
    return value;
}

QVariant settingStoredForm(quint32 argb) {
    // Widened so that the number stays positive: the default 0xFF2196F3 is 4280391411, above the
    // largest 32-bit int, 2147483647.
    return qint64(argb);
}

QVariant settingStoredForm(const QString &value) {
    return value;
}

// The index itself is stored, so moving or inserting an enumerator would change the language of
// existing files; a new one belongs at the end.
QVariant settingStoredForm(UILanguage value) {
    return int(value);
}

QVariant settingStoredForm(ExplorerViewLayout value) {
    return int(value);
}

// Stored by name, so reordering the modes does no harm to existing files, but renaming one does.
QVariant settingStoredForm(ThemeMode value) {
    return enumName(value);
}

QVariant settingStoredForm(Brightness value) {
    return value == Brightness::dark;
}

QVariant settingStoredForm(RcloneLogLevel value) {
    return rcloneLogLevelWord(value);
}

// Needed although a locale is not stored: the row macro in settingsTable compiles this call for
// the derived row too and skips it only at run time.
QVariant settingStoredForm(const QLocale &) {
    return QVariant();
}

namespace settings_detail {

// Lets the readStoredSetting template ask this from the header, where SettingsStore is only
// declared and its members cannot be called.
bool containsKey(const SettingsStore &store, const QString &key) {
    return store.contains(key);
}

bool read(const SettingsStore &store, const QString &key, bool fallback) {
    return store.getBool(key).value_or(fallback);
}

int read(const SettingsStore &store, const QString &key, int fallback) {
    const auto n = store.getInt(key);
    // Falls back instead of cutting the number down: 4294972868 would otherwise wrap to 5572.
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) {
        return fallback;
    }
    return int(*n);
}

quint32 read(const SettingsStore &store, const QString &key, quint32 fallback) {
    // Signed or unsigned 32-bit forms of the same ARGB word are both accepted.
    const auto n = store.getInt(key);
    // Accepts -2147483648 to 4294967295. The default colour may be stored as 4280391411 or as
    // -14575885, and the conversion below gives 0xFF2196F3 for both.
    if (!n || *n < std::numeric_limits<qint32>::min() || *n > std::numeric_limits<quint32>::max()) {
        return fallback;
    }
    return quint32(*n);
}

QString read(const SettingsStore &store, const QString &key, const QString &fallback) {
    return store.getString(key).value_or(fallback);
}

UILanguage read(const SettingsStore &store, const QString &key, UILanguage fallback) {
    const auto n = store.getInt(key);
    // The fallback covers two cases: no integer for the key, and an index outside the list.
    return n ? enumAt<UILanguage>(*n).value_or(fallback) : fallback;
}

ExplorerViewLayout read(const SettingsStore &store, const QString &key,
                        ExplorerViewLayout fallback) {
    const auto n = store.getInt(key);
    return n ? enumAt<ExplorerViewLayout>(*n).value_or(fallback) : fallback;
}

ThemeMode read(const SettingsStore &store, const QString &key, ThemeMode fallback) {
    return enumByName(enumValues<ThemeMode>(), store.getString(key)).value_or(fallback);
}

Brightness read(const SettingsStore &store, const QString &key, Brightness fallback) {
    const auto dark = store.getBool(key);
    // Tests for presence first, so that a missing flag gives the fallback and is not taken for
    // light.
    return dark ? (*dark ? Brightness::dark : Brightness::light) : fallback;
}

RcloneLogLevel read(const SettingsStore &store, const QString &key, RcloneLogLevel fallback) {
    return enumByName(enumValues<RcloneLogLevel>(), store.getString(key)).value_or(fallback);
}

} // namespace settings_detail

const QList<SettingDescriptor> &settingsTable() {
    static const QList<SettingDescriptor> table = [] {
        QList<SettingDescriptor> rows;
        // The listed defaults come from a default-made record, so the rcloneLogFolder row shows
        // the empty text, not the computed folder.
        const SettingsState defaults;
#define NIMBARA_SETTINGS_ROW(Type, field, key, storage, def)                                       \
    rows.append(SettingDescriptor{#field, key, SettingStorage::storage,                            \
                                  SettingStorage::storage == SettingStorage::derived               \
                                      ? QVariant()                                                 \
                                      : settingStoredForm(defaults.field)});
        NIMBARA_SETTINGS_TABLE(NIMBARA_SETTINGS_ROW)
#undef NIMBARA_SETTINGS_ROW
        return rows;
    }();
    return table;
}

// readStoredSetting calls this each time the key is missing; the result is not remembered here.
QString SettingsState::defaultRcloneLogFolder() {
    return getDefaultLogFolderPath();
}

namespace {
template <auto Member> void loadStoredSetting(SettingsState &state, const SettingsStore &store) {
    constexpr SettingStorage storage = SettingTraits<Member>::storage;
    // Has to be decided at compile time: readStoredSetting refuses encrypted and derived fields
    // with a static_assert, so an ordinary if would not build. Those fields keep what the record
    // already holds.
    if constexpr (storage == SettingStorage::plain ||
                  storage == SettingStorage::plainComputedDefault) {
        state.*Member = readStoredSetting<Member>(store);
    }
}
} // namespace

SettingsState SettingsState::createFromPreferences(SettingsStore &store,
                                                   SecureSharedPreferences &secure,
                                                   ProtectedStore *protectedStore) {
    SettingsState state;
#define NIMBARA_SETTINGS_LOAD(Type, field, key, storage, def)                                      \
    loadStoredSetting<&SettingsState::field>(state, store);
    // Must run before the locale is set, since that follows from the uiLanguage loaded here.
    NIMBARA_SETTINGS_TABLE(NIMBARA_SETTINGS_LOAD)
#undef NIMBARA_SETTINGS_LOAD
    state.locale = uiLanguageLocale(state.uiLanguage);
    // The table pass leaves this field alone because its row is marked encrypted, so it is filled
    // separately.
    state.rcloneConfigPassword = secure.moveOldConfigPassword(protectedStore);
    return state;
}

QString PreferenceKeys::selectedConnectionKey() {
    // A secondary window never runs its own channel server, so the count of windows connected to
    // it is always 0 and all secondary windows share this key.
    if (Global::isMainWindow())
        return QStringLiteral("selectedConnection");
    return QStringLiteral("selectedConnection_0");
}

// The panel index comes before the window suffix: panel 1 is "tabs_1" in the main window and
// "tabs_1_0" in a secondary one. With another form, tabs stored under the present keys would no
// longer be found.
QString PreferenceKeys::panelTabsKey(int panelIndex) {
    if (Global::isMainWindow())
        return QStringLiteral("tabs_%1").arg(panelIndex);
    return QStringLiteral("tabs_%1_0").arg(panelIndex);
}
