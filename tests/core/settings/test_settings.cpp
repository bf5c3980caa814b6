/*
 * Tests the settings record from its stored form to the controller: the table of keys and
 * defaults, reading and falling back on bad values, writing, and restoring defaults. A Stores
 * object bundles the plain store, the encrypted values on top of it and a fake protected store,
 * and hands out controllers that have loaded from them. Changes go through the controller's
 * updaters, which write to the stores and send signals; the tests then look at the record, at the
 * stored form, or load the same file again. Stored keys and forms are pinned, because files
 * written earlier must stay readable.
 */
#include "core/platform/protected_store_fake.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {
// Must outlive the controllers it hands out, since they are given plain pointers to its members.
struct Stores {
    explicit Stores(const QString &path)
        : store(path)
        , secure(&store) {}
    // Stays declared before secure: members are built in this order, and the constructor of secure
    // already reads and writes the salt in store.
    SettingsStore store;
    SecureSharedPreferences secure;
    FakeProtectedStore vault;

    // Each call builds a new controller and loads it from the stores, so calling it again acts
    // like another start of the program on the same settings.
    std::unique_ptr<SettingsController> loaded() {
        auto controller = std::make_unique<SettingsController>(&store, &secure, &vault);
        controller->loadSettings();
        return controller;
    }
};
} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // The counter goes up with each call, s1.ini, s2.ini and so on, so tests do not see each
    // other's values. A test that reopens a file has to keep the path.
    QString newFile() { return m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)); }

private Q_SLOTS:
    void tableHoldsEveryKeyWithItsDefault_data() {
        QTest::addColumn<QString>("key");
        // Defaults are given as they are stored, not as the record holds them: an index for the
        // language, lower-case text for the theme mode, upper-case text for the log level.
        QTest::addColumn<QVariant>("storedDefault");
        QTest::newRow("uiLanguage") << "zeltra.uiLanguage" << QVariant(0);
        QTest::newRow("themeMode") << "zeltra.themeMode" << QVariant(QStringLiteral("system"));
        // 0xFF2196F3 is 4280391411, more than a signed 32-bit integer holds, so the colour is kept
        // in 64 bits.
        QTest::newRow("themeColor") << "zeltra.themeColor" << QVariant(qint64(0xFF2196F3));
        QTest::newRow("explorerViewLayout") << "zeltra.explorerViewLayout" << QVariant(0);
        QTest::newRow("launchAtLogin") << "zeltra.launchAtLogin" << QVariant(false);
        QTest::newRow("startMinimized") << "zeltra.startMinimized" << QVariant(false);
        QTest::newRow("autoDetectSynologyNAS") << "zeltra.autoDetectSynologyNAS" << QVariant(true);
        QTest::newRow("confirmDragAndDrop") << "zeltra.confirmDragAndDrop" << QVariant(true);
        QTest::newRow("confirmDeleteFilesCompare")
            << "zeltra.confirmDeleteFilesCompare" << QVariant(true);
        QTest::newRow("showComparisonCompleted")
            << "zeltra.showComparisonCompleted" << QVariant(true);
        QTest::newRow("showSyncCompletionNotification")
            << "zeltra.showSyncCompletionNotification" << QVariant(true);
        QTest::newRow("showNetworkErrorDialog")
            << "zeltra.showNetworkErrorDialog" << QVariant(true);
        QTest::newRow("showDuplicateNameDialog")
            << "zeltra.showDuplicateNameDialog" << QVariant(true);
        QTest::newRow("showDownloadJobs") << "zeltra.showDownloadJobs" << QVariant(true);
        QTest::newRow("showUploadJobs") << "zeltra.showUploadJobs" << QVariant(true);
        QTest::newRow("showSyncJobs") << "zeltra.showSyncJobs" << QVariant(true);
        QTest::newRow("showJobStateLog") << "zeltra.showJobStateLog" << QVariant(true);
        QTest::newRow("killRcloneWithApp") << "zeltra.killRcloneWithApp" << QVariant(true);
        QTest::newRow("rcloneLocation") << "zeltra.rcloneLocation" << QVariant(QString());
        QTest::newRow("rcloneConfigLocation")
            << "zeltra.rcloneConfigLocation" << QVariant(QString());
        QTest::newRow("defaultDownloadFolder")
            << "zeltra.defaultDownloadFolder" << QVariant(QString());
        QTest::newRow("defaultUploadFolder") << "zeltra.defaultUploadFolder" << QVariant(QString());
        QTest::newRow("rcloneGlobalFlags")
            << "zeltra.rcloneGlobalFlags" << QVariant(QStringLiteral("--s3-directory-markers"));
        QTest::newRow("rcloneConfigPassword")
            << "zeltra.rcloneConfigPassword" << QVariant(QString());
        QTest::newRow("rcloneLogEnabled") << "zeltra.rcloneLogEnabled" << QVariant(false);
        QTest::newRow("rcloneLogFolder") << "zeltra.rcloneLogFolder" << QVariant(QString());
        QTest::newRow("rcloneLogFileName")
            << "zeltra.rcloneLogFileName" << QVariant(QStringLiteral("rclone.log"));
        QTest::newRow("rcloneLogLevel")
            << "zeltra.rcloneLogLevel" << QVariant(QStringLiteral("NOTICE"));
        QTest::newRow("localRclonePort") << "zeltra.localRclonePort" << QVariant(5572);
        QTest::newRow("checkForUpdatesAutomatically")
            << "zeltra.checkForUpdatesAutomatically" << QVariant(true);
        // Stored as a flag although the record holds an enumeration; true reads back as dark.
        QTest::newRow("brightness") << "zeltra.brightness" << QVariant(false);
        QTest::newRow("showLocalCloudFolders") << "zeltra.showLocalCloudFolders" << QVariant(true);
        QTest::newRow("rcloneConfigPasswordCommand")
            << "zeltra.rcloneConfigPasswordCommand" << QVariant(QString());
    }
    void tableHoldsEveryKeyWithItsDefault() {
        QFETCH(QString, key);
        QFETCH(QVariant, storedDefault);
        // Counting the matches instead of stopping at the first catches both a missing key and one
        // listed twice.
        int found = 0;
        for (const SettingDescriptor &row : settingsTable()) {
            if (QLatin1String(row.key) == key) {
                ++found;
                QCOMPARE(row.defaultStoredForm, storedDefault);
            }
        }
        QCOMPARE(found, 1);
    }

    void tableShape() {
        // One more than the 33 keys listed above. A new setting changes this number and needs its
        // own row there.
        QCOMPARE(settingsTable().size(), 34);
        // The constant and the stored key differ in wording here and in the next check. The text
        // is what settings files contain, so renaming it would lose the saved value.
        QCOMPARE(QString::fromLatin1(SettingsKeys::showSyncCompletedNotification),
                 QStringLiteral("zeltra.showSyncCompletionNotification"));
        QCOMPARE(QString::fromLatin1(SettingsKeys::localRcloneLocation),
                 QStringLiteral("zeltra.rcloneLocation"));
        // Marks the password for the encrypted values; configPasswordIsEncrypted() checks the
        // effect in the file.
        QCOMPARE(SettingTraits<&SettingsState::rcloneConfigPassword>::storage,
                 SettingStorage::encrypted);
    }

    void enumerations() {
        QCOMPARE(enumText(UILanguage::english), QStringLiteral("UILanguage.english"));
        QCOMPARE(enumText(ExplorerViewLayout::vertical),
                 QStringLiteral("ExplorerViewLayout.vertical"));
        QCOMPARE(enumText(RcloneLogLevel::notice), QStringLiteral("RcloneLogLevel.notice"));
        QCOMPARE(uiLanguageDisplayName(UILanguage::chineseSimplified),
                 QStringLiteral("Chinese Simplified"));
        // The order follows the enumeration, whose index is also what is stored: 5 is zh_TW and 6
        // is ja_JP. Reordering the languages would change the meaning of saved settings.
        const QStringList locales = {"en_US", "ko_KR", "fr_FR", "de_DE",
                                     "zh_CN", "zh_TW", "ja_JP", "es_ES"};
        for (int i = 0; i < locales.size(); ++i) {
            QCOMPARE(uiLanguageLocale(enumValues<UILanguage>().at(i)).name(), locales.at(i));
        }
        // Names are matched without regard to case, and a missing text gives std::nullopt rather
        // than some first value, so the caller can choose the default.
        QCOMPARE(enumByName(enumValues<ThemeMode>(), QStringLiteral("DaRk")), ThemeMode::dark);
        QCOMPARE(enumByName(enumValues<ThemeMode>(), std::optional<QString>()), std::nullopt);
        QCOMPARE(rcloneLogLevelWord(RcloneLogLevel::debug), QStringLiteral("DEBUG"));
    }

    void emptyStoreYieldsDefaults() {
        Stores s(newFile());
        const auto controller = s.loaded();
        // The log folder is the one field whose default depends on the machine, so it is filled in
        // by hand; the rest of the record must equal the built-in values.
        SettingsState expected;
        expected.rcloneLogFolder =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(controller->state(), expected);
        QCOMPARE(controller->state().locale.name(), QStringLiteral("en_US"));
        QVERIFY(controller->state().rcloneLogFolder.startsWith(nimbara::test::testHome()));
        // The built-in record before the first load has an empty log folder.
        SettingsController fresh(&s.store, &s.secure, &s.vault);
        QVERIFY(fresh.state().rcloneLogFolder.isEmpty());
        // Loading writes nothing but the salt.
        QCOMPARE(s.store.keys(), QStringList{QStringLiteral("secure_salt")});
    }

    void storedFormsAreRead_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        // Field names the member of the record to look at, and expected gives its value as text,
        // so one column can hold enumerations, flags, numbers and paths.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        QTest::newRow("dark in capitals") << "zeltra.themeMode" << QVariant("DARK") << "themeMode"
                                          << "dark";
        // Text that matches no mode falls back to the default, system, rather than making the load
        // fail.
        QTest::newRow("unknown mode") << "zeltra.themeMode" << QVariant("purple") << "themeMode"
                                      << "system";
        QTest::newRow("debug lower case")
            << "zeltra.rcloneLogLevel" << QVariant("debug") << "rcloneLogLevel"
            << "debug";
        // An empty text is no level, so the default applies, while the last two rows keep empty
        // text as a value of its own.
        QTest::newRow("empty level") << "zeltra.rcloneLogLevel" << QVariant("") << "rcloneLogLevel"
                                     << "notice";
        QTest::newRow("language 5") << "zeltra.uiLanguage" << QVariant(5) << "uiLanguage"
                                    << "chineseTraditional";
        // The index lies past the last language and must be refused before it is used; English,
        // the default, takes its place.
        QTest::newRow("language out of range")
            << "zeltra.uiLanguage" << QVariant(99) << "uiLanguage"
            << "english";
        QTest::newRow("vertical") << "zeltra.explorerViewLayout" << QVariant(1)
                                  << "explorerViewLayout"
                                  << "vertical";
        QTest::newRow("layout out of range")
            << "zeltra.explorerViewLayout" << QVariant(7) << "explorerViewLayout"
            << "horizontal";
        QTest::newRow("brightness dark") << "zeltra.brightness" << QVariant(true) << "brightness"
                                         << "dark";
        // 4294198070 is 0xFFF44336. The next row holds the same 32 bits as a signed number:
        // -769226 + 4294967296 = 4294198070, so both must give one colour.
        QTest::newRow("red") << "zeltra.themeColor" << QVariant(qint64(4294198070LL))
                             << "themeColor"
                             << "fff44336";
        QTest::newRow("signed argb") << "zeltra.themeColor" << QVariant(-769226) << "themeColor"
                                     << "fff44336";
        // Text that is no flag gives the default, which is true here; reading it as false would
        // switch the setting off.
        QTest::newRow("flag not a flag")
            << "zeltra.killRcloneWithApp" << QVariant("maybe") << "killRcloneWithApp"
            << "true";
        QTest::newRow("flag false")
            << "zeltra.killRcloneWithApp" << QVariant(false) << "killRcloneWithApp"
            << "false";
        QTest::newRow("port") << "zeltra.localRclonePort" << QVariant(6000) << "localRclonePort"
                              << "6000";
        // Only a missing key gets the computed Documents folder. A stored empty folder is a value
        // in its own right and stays empty.
        QTest::newRow("empty log folder stays")
            << "zeltra.rcloneLogFolder" << QVariant("") << "rcloneLogFolder"
            << "";
        QTest::newRow("empty flags stay")
            << "zeltra.rcloneGlobalFlags" << QVariant("") << "rcloneGlobalFlags"
            << "";
    }
    void storedFormsAreRead() {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        Stores s(newFile());
        // Goes in before loaded(), because the controller reads the store in loadSettings().
        s.store.set(key, stored);
        const auto controller = s.loaded();
        const SettingsState &state = controller->state();
        QString actual;
        if (field == QLatin1String("themeMode")) {
            actual = enumName(state.themeMode);
        } else if (field == QLatin1String("rcloneLogLevel")) {
            actual = enumName(state.rcloneLogLevel);
        } else if (field == QLatin1String("uiLanguage")) {
            actual = enumName(state.uiLanguage);
            // The locale is derived from the language at load, so it has to match the language
            // after the fallback too.
            QCOMPARE(state.locale, uiLanguageLocale(state.uiLanguage));
        } else if (field == QLatin1String("explorerViewLayout")) {
            actual = enumName(state.explorerViewLayout);
        } else if (field == QLatin1String("brightness")) {
            actual = enumName(state.brightness);
        } else if (field == QLatin1String("themeColor")) {
            actual = QString::number(state.themeColor, 16);
        } else if (field == QLatin1String("killRcloneWithApp")) {
            actual = state.killRcloneWithApp ? QStringLiteral("true") : QStringLiteral("false");
        } else if (field == QLatin1String("localRclonePort")) {
            actual = QString::number(state.localRclonePort);
        } else if (field == QLatin1String("rcloneLogFolder")) {
            actual = state.rcloneLogFolder;
        } else {
            // What is left is rcloneGlobalFlags; a row for another field needs its own branch
            // above, or it would be compared with the flags.
            actual = state.rcloneGlobalFlags;
        }
        QCOMPARE(actual, expected);
    }

    void traditionalChineseLocale() {
        Stores s(newFile());
        s.store.setInt(QLatin1String(SettingsKeys::uiLanguage), 5);
        const auto controller = s.loaded();
        QCOMPARE(controller->state().uiLanguage, UILanguage::chineseTraditional);
        QCOMPARE(controller->state().locale.name(), QStringLiteral("zh_TW"));
    }

    void duplicateNameFlagSurvivesCopies() {
        Stores s(newFile());
        s.store.setBool(QLatin1String(SettingsKeys::showDuplicateNameDialog), false);
        const auto controller = s.loaded();
        // with() gives a copy with one field changed. The flag was stored as false, not its
        // default true, so a copy that forgot the field would show.
        const SettingsState derived =
            controller->state().with<&SettingsState::themeMode>(ThemeMode::dark);
        QCOMPARE(derived.showDuplicateNameDialog, false);
        QCOMPARE(derived.themeMode, ThemeMode::dark);
        controller->updateThemeMode(ThemeMode::light);
        // restoreAll() keeps this flag too, so it stays false although its default is true.
        controller->restoreAll();
        QCOMPARE(controller->state().showDuplicateNameDialog, false);
    }

    void sameValueNeitherNotifiesNorWrites() {
        Stores s(newFile());
        const auto controller = s.loaded();
        QSignalSpy changed(controller.get(), &SettingsController::changed);
        // Each value here equals the one already in the record, so an updater has to return before
        // it writes or signals. The last call covers the encrypted password as well.
        controller->updateThemeMode(ThemeMode::system);
        controller->updateConfirmDragAndDrop(true);
        controller->updateRcloneGlobalFlags(QStringLiteral("--s3-directory-markers"));
        controller->updateThemeColor(0xFF2196F3u);
        controller->updateUILanguage(UILanguage::english);
        controller->updateRcloneConfigPassword(QString());
        QCOMPARE(changed.size(), 0);
        // The salt is made when the encrypted values are set up; a second key would mean that one
        // of the updaters had written.
        QCOMPARE(s.store.keys(), QStringList{QStringLiteral("secure_salt")});
    }

    void updatersWriteStoredForms() {
        Stores s(newFile());
        const auto controller = s.loaded();
        // Starts after the load, so it counts only the seven updates below, one signal for each.
        QSignalSpy changed(controller.get(), &SettingsController::changed);
        controller->updateExplorerViewLayout(ExplorerViewLayout::vertical);
        controller->updateThemeMode(ThemeMode::dark);
        controller->updateRcloneLogLevel(RcloneLogLevel::debug);
        controller->updateBrightness(Brightness::dark);
        controller->updateThemeColor(0xFFF44336u);
        controller->updateLocalRclonePort(6001);
        controller->updateLocalRcloneLocation(QStringLiteral("/usr/bin/rclone"));
        QCOMPARE(changed.size(), 7);
        QCOMPARE(controller->state().explorerViewLayout, ExplorerViewLayout::vertical);

        // A second store on the same file shows what was written to it, apart from what the first
        // store holds in memory.
        SettingsStore file(s.store.fileName());
        QCOMPARE(file.getInt(QStringLiteral("zeltra.explorerViewLayout")), 1);
        QCOMPARE(file.getString(QStringLiteral("zeltra.themeMode")), QStringLiteral("dark"));
        QCOMPARE(file.getString(QStringLiteral("zeltra.rcloneLogLevel")), QStringLiteral("DEBUG"));
        QCOMPARE(file.getBool(QStringLiteral("zeltra.brightness")), true);
        // The colour is read as a positive 64-bit number, 0xFFF44336, not as the negative value of
        // its signed 32-bit form.
        QCOMPARE(file.getInt(QStringLiteral("zeltra.themeColor")), 4294198070LL);
        QCOMPARE(file.getInt(QStringLiteral("zeltra.localRclonePort")), 6001);
        QCOMPARE(file.getString(QStringLiteral("zeltra.rcloneLocation")),
                 QStringLiteral("/usr/bin/rclone"));
        // Direct readers of the store see the change at once.
        QCOMPARE(readStoredSetting<&SettingsState::rcloneLogLevel>(file), RcloneLogLevel::debug);
        // This key was not written, so the reader answers with the default from the table.
        QCOMPARE(readStoredSetting<&SettingsState::killRcloneWithApp>(file), true);
    }

    void syncNotificationSurvivesRestart() {
        const QString path = newFile();
        {
            Stores s(path);
            // The controller lives only for this statement, so the change must already be handed
            // to the store when the updater returns.
            s.loaded()->updateShowSyncCompletionNotification(false);
        }
        Stores s(path);
        const auto controller = s.loaded();
        QCOMPARE(controller->state().showSyncCompletedNotification, false);
        QCOMPARE(controller->state().showComparisonCompleted, true);
        QVERIFY(s.store.contains(QStringLiteral("zeltra.showSyncCompletionNotification")));
    }

    void configPasswordIsEncrypted() {
        const QString path = newFile();
        const QString secret = QStringLiteral("config-pa55-\u00e9");
        {
            Stores s(path);
            s.loaded()->updateRcloneConfigPassword(secret);
            // The plain key must not appear at all; the value goes under the same name with
            // secure_ in front.
            QVERIFY(!s.store.contains(QStringLiteral("zeltra.rcloneConfigPassword")));
            QVERIFY(s.store.contains(QStringLiteral("secure_zeltra.rcloneConfigPassword")));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(secret.toUtf8()));
        Stores s(path);
        QCOMPARE(s.loaded()->state().rcloneConfigPassword, secret);
    }

    void oldPasswordMovedAtLoad() {
        Stores s(newFile());
        // Written before loaded(), since loadSettings() moves the old entry: afterwards the vault
        // no longer has it and the encrypted values hold the password.
        s.vault.write(QStringLiteral("zeltra.rcloneConfigPassword"), QStringLiteral("from-vault"));
        const auto controller = s.loaded();
        QCOMPARE(controller->state().rcloneConfigPassword, QStringLiteral("from-vault"));
        QVERIFY(!s.vault.contains(QStringLiteral("zeltra.rcloneConfigPassword")));
        QCOMPARE(s.secure.getString(QStringLiteral("zeltra.rcloneConfigPassword")),
                 QStringLiteral("from-vault"));
    }

    void languageSwitchIsAnnounced() {
        Stores s(newFile());
        const auto controller = s.loaded();
        QSignalSpy locale(controller.get(), &SettingsController::localeChanged);
        controller->updateUILanguage(UILanguage::japanese);
        QCOMPARE(locale.size(), 1);
        QCOMPARE(locale.at(0).at(0).toLocale().name(), QStringLiteral("ja_JP"));
        QCOMPARE(controller->state().locale.name(), QStringLiteral("ja_JP"));
        QCOMPARE(s.store.getInt(QStringLiteral("zeltra.uiLanguage")), 6);
        controller->loadSettings();
        // Loading announces the locale again even though it did not change, so a receiver must
        // cope with repeated signals.
        QCOMPARE(locale.size(), 2);
    }

    void restoreAllPutsDefaultsBack() {
        Stores s(newFile());
        const auto controller = s.loaded();
        controller->updateConfirmDragAndDrop(false);
        controller->updateShowNetworkErrorDialog(false);
        controller->updateUILanguage(UILanguage::japanese);
        controller->updateThemeMode(ThemeMode::dark);
        // Set to empty first, because after a load the folder already equals its computed default
        // and a restore would prove nothing.
        controller->updateRcloneLogFolder(QString());
        controller->updateRcloneConfigPassword(QStringLiteral("pw"));
        controller->updateLocalRcloneConfigLocation(QStringLiteral("/home/u/rclone.conf"));
        controller->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
        controller->updateRcloneConfigPasswordCommand(QStringLiteral("pass show rclone"));
        controller->updateLaunchAtLogin(true);
        controller->updateShowLocalCloudFolders(false);
        // Made after the switch to Japanese, so the single signal counted below comes from
        // restoreAll().
        QSignalSpy locale(controller.get(), &SettingsController::localeChanged);
        controller->restoreAll();
        const SettingsState &state = controller->state();
        QCOMPARE(locale.size(), 1);
        QCOMPARE(locale.at(0).at(0).toLocale().name(), QStringLiteral("en_US"));
        QCOMPARE(state.uiLanguage, UILanguage::english);
        // Two groups meet here: the two dialog flags keep what the user chose, while language,
        // theme and log folder return to their defaults.
        QCOMPARE(state.confirmDragAndDrop, false);
        QCOMPARE(state.showNetworkErrorDialog, false);
        QCOMPARE(state.themeMode, ThemeMode::system);
        QCOMPARE(state.rcloneLogFolder, SettingsState::defaultRcloneLogFolder());
        // The configuration file and its password point at the user's remotes: they stay.
        QCOMPARE(state.rcloneConfigPassword, QStringLiteral("pw"));
        QCOMPARE(state.localRcloneConfigLocation, QStringLiteral("/home/u/rclone.conf"));
        QCOMPARE(state.rcloneGlobalFlags, QStringLiteral("--s3-directory-markers"));
        QCOMPARE(state.rcloneConfigPasswordCommand, QString());
        QCOMPARE(state.launchAtLogin, false);
        QCOMPARE(state.showLocalCloudFolders, true);
        // The password is compared in the encrypted values as well, so a restore that cleared only
        // the stored copy would be noticed.
        QCOMPARE(s.secure.getString(QStringLiteral("zeltra.rcloneConfigPassword")),
                 QStringLiteral("pw"));
        QCOMPARE(s.store.getBool(QStringLiteral("zeltra.confirmDragAndDrop")), false);
        // A fresh load of the store agrees with the record.
        Stores again(s.store.fileName());
        QCOMPARE(again.loaded()->state(), state);
    }

    void restoreNamesWhatItChanges_data() {
        QTest::addColumn<QStringList>("changedBefore");
        QTest::newRow("nothing changed") << QStringList();
        QTest::newRow("discovery off")
            << QStringList{QLatin1String(SettingsKeys::autoDetectSynologyNAS)};
        // The drag confirmation and the configuration file path are changed too, but restoreAll()
        // keeps them, so they must not be named.
        QTest::newRow("many, kept ones among them")
            << QStringList{QLatin1String(SettingsKeys::uiLanguage),
                           QLatin1String(SettingsKeys::autoDetectSynologyNAS),
                           QLatin1String(SettingsKeys::localRclonePort),
                           QLatin1String(SettingsKeys::showLocalCloudFolders),
                           QLatin1String(SettingsKeys::rcloneConfigPasswordCommand),
                           QLatin1String(SettingsKeys::checkForUpdatesAutomatically),
                           QLatin1String(SettingsKeys::confirmDragAndDrop),
                           QLatin1String(SettingsKeys::localRcloneConfigLocation)};
    }

    // The confirmation names what the restore will change: exactly the settings that then
    // differ from what they were (LAN discovery switched back on among them), nothing more.
    void restoreNamesWhatItChanges() {
        QFETCH(QStringList, changedBefore);
        Stores s(newFile());
        const auto controller = s.loaded();
        // Each key used in the rows needs a branch here that moves the setting away from its
        // default; a key without one would change nothing.
        for (const QString &key : changedBefore) {
            if (key == QLatin1String(SettingsKeys::uiLanguage))
                controller->updateUILanguage(UILanguage::german);
            else if (key == QLatin1String(SettingsKeys::autoDetectSynologyNAS))
                controller->updateAutoDetectSynologyNAS(false);
            else if (key == QLatin1String(SettingsKeys::localRclonePort))
                controller->updateLocalRclonePort(5599);
            else if (key == QLatin1String(SettingsKeys::showLocalCloudFolders))
                controller->updateShowLocalCloudFolders(false);
            else if (key == QLatin1String(SettingsKeys::rcloneConfigPasswordCommand))
                controller->updateRcloneConfigPasswordCommand(QStringLiteral("pass show rclone"));
            else if (key == QLatin1String(SettingsKeys::checkForUpdatesAutomatically))
                controller->updateCheckForUpdatesAutomatically(false);
            else if (key == QLatin1String(SettingsKeys::confirmDragAndDrop))
                controller->updateConfirmDragAndDrop(false);
            else if (key == QLatin1String(SettingsKeys::localRcloneConfigLocation))
                controller->updateLocalRcloneConfigLocation(QStringLiteral("/home/u/rclone.conf"));
        }
        // The log folder's default is computed: a fresh profile holds it already.
        controller->updateRcloneLogFolder(SettingsState::defaultRcloneLogFolder());
        // Asked before restoreAll(), while the changes are still there; afterwards the answer is
        // empty.
        const QStringList named = controller->restoreWouldChange();
        const SettingsState before = controller->state();
        controller->restoreAll();
        const SettingsState after = controller->state();
        QStringList changed;
// Expanded once for each row of the settings table, so a setting added there is compared without a
// change here. A row with an empty key is skipped, as there is no name to report.
#define NIMBARA_CHANGED_KEY(Type, field, key, storage, def)                                        \
    if (!QByteArray(key).isEmpty() && !(before.field == after.field))                              \
        changed.append(QString::fromLatin1(key));
        NIMBARA_SETTINGS_TABLE(NIMBARA_CHANGED_KEY)
#undef NIMBARA_CHANGED_KEY
        QStringList sortedNamed = named;
        sortedNamed.sort();
        changed.sort();
        QCOMPARE(sortedNamed, changed);
        QCOMPARE(named.contains(QLatin1String(SettingsKeys::autoDetectSynologyNAS)),
                 changedBefore.contains(QLatin1String(SettingsKeys::autoDetectSynologyNAS)));
        // Nothing left to name afterwards.
        QCOMPARE(controller->restoreWouldChange(), QStringList());
    }

    void saveSettingWritesOnlyPlainKinds() {
        Stores s(newFile());
        SettingsController controller(&s.store, &s.secure, &s.vault);
        QVERIFY(controller.saveSetting(QStringLiteral("a"), true));
        QVERIFY(controller.saveSetting(QStringLiteral("b"), 3));
        QVERIFY(controller.saveSetting(QStringLiteral("c"), QStringLiteral("x")));
        // Flags, whole numbers and text are accepted. A list and a fraction return false and leave
        // no key behind.
        QVERIFY(!controller.saveSetting(QStringLiteral("d"), QVariantList{1, 2}));
        QVERIFY(!controller.saveSetting(QStringLiteral("e"), 1.5));
        QVERIFY(!s.store.contains(QStringLiteral("d")));
        QVERIFY(!s.store.contains(QStringLiteral("e")));
    }

    void processInstance() {
        SettingsController *controller = SettingsController::instance();
        // Once the object exists, a call with null pointers returns that same controller rather
        // than building another.
        QCOMPARE(SettingsController::instance(nullptr, nullptr), controller);
        QCOMPARE(controller->state().launchAtLogin, false);
    }
};

NIMBARA_TEST_MAIN(TestSettings)
#include "test_settings.moc"
