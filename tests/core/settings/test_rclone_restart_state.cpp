/*
 * Checks when changed settings make a restart of the embedded server pending. Each test gets a
 * fresh SettingsController over its own file, while RcloneRestartState is one object shared by the
 * whole process and cleared in between. The order is to take a snapshot, change settings through
 * the controller, then call check() with the new record; restore() writes the snapshot back
 * through the controller.
 */
#include "core/platform/protected_store_fake.h"
#include "core/settings/rclone_restart_state.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>

// The ten settings a restart of the embedded server applies: which of them count, that a value
// typed back clears the pending state, and that discarding puts all ten back.
class TestRcloneRestartState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed from last to first, so the controller goes before the vault, the
    // encrypted values and the store it points to.
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SecureSharedPreferences> m_secure;
    FakeProtectedStore m_vault;
    std::unique_ptr<SettingsController> m_settings;

private Q_SLOTS:
    // QtTest calls this before each function and also before each data row. The counter gives
    // every call a new file, so each starts from default values.
    void init() {
        static int n = 0;
        m_store =
            std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("s%1.ini").arg(++n)));
        m_secure = std::make_unique<SecureSharedPreferences>(m_store.get());
        m_settings = std::make_unique<SettingsController>(m_store.get(), m_secure.get(), &m_vault);
        m_settings->loadSettings();
        // The shared object may still hold the last test's snapshot; without this,
        // nothingIsPendingWithoutASnapshot() would compare against it.
        RcloneRestartState::instance().clear();
    }

    void eachRestartSettingCounts_data() {
        // Each row carries a function that is applied later to the controller made for that row.
        // The value it sets must differ from the default, or check() would find no change.
        QTest::addColumn<std::function<void(SettingsController &)>>("change");
        QTest::addColumn<bool>("pending");
        using Change = std::function<void(SettingsController &)>;
        QTest::newRow("executable")
            << Change([](SettingsController &s) { s.updateLocalRcloneLocation("/opt/rclone"); })
            << true;
        QTest::newRow("config") << Change([](SettingsController &s) {
            s.updateLocalRcloneConfigLocation("/c.conf");
        }) << true;
        QTest::newRow("download folder")
            << Change([](SettingsController &s) { s.updateDefaultDownloadFolder("/d"); }) << true;
        QTest::newRow("upload folder")
            << Change([](SettingsController &s) { s.updateDefaultUploadFolder("/u"); }) << true;
        QTest::newRow("flags") << Change([](SettingsController &s) {
            s.updateRcloneGlobalFlags("--fast-list");
        }) << true;
        QTest::newRow("password") << Change([](SettingsController &s) {
            s.updateRcloneConfigPassword("pw");
        }) << true;
        QTest::newRow("logging") << Change([](SettingsController &s) {
            s.updateRcloneLogEnabled(true);
        }) << true;
        QTest::newRow("log folder")
            << Change([](SettingsController &s) { s.updateRcloneLogFolder("/logs"); }) << true;
        QTest::newRow("log file") << Change([](SettingsController &s) {
            s.updateRcloneLogFileName("r.log");
        }) << true;
        QTest::newRow("log level")
            << Change([](SettingsController &s) { s.updateRcloneLogLevel(RcloneLogLevel::debug); })
            << true;
        // Stopping rclone with the program takes effect at quit, not at a restart.
        QTest::newRow("stop on exit")
            << Change([](SettingsController &s) { s.updateKillRcloneWithApp(false); }) << false;
        // Differs from the default rclone.log only in the capital R, so the comparison must not
        // ignore case.
        QTest::newRow("case counts")
            << Change([](SettingsController &s) { s.updateRcloneLogFileName("Rclone.log"); })
            << true;
    }
    void eachRestartSettingCounts() {
        QFETCH(std::function<void(SettingsController &)>, change);
        QFETCH(bool, pending);
        RcloneRestartState &restart = RcloneRestartState::instance();
        restart.takeSnapshot(m_settings->state());
        change(*m_settings);
        QCOMPARE(restart.check(m_settings->state()), pending);
        // check() returns its answer and also keeps it for isPending(), so the two must agree.
        QCOMPARE(restart.isPending(), pending);
    }

    void typingTheOldValueBackClearsIt() {
        RcloneRestartState &restart = RcloneRestartState::instance();
        restart.takeSnapshot(m_settings->state());
        m_settings->updateRcloneLogFileName(QStringLiteral("other.log"));
        QVERIFY(restart.check(m_settings->state()));
        // rclone.log is the default and so the value in the snapshot: check() compares values and
        // does not remember that a setting was touched.
        m_settings->updateRcloneLogFileName(QStringLiteral("rclone.log"));
        QVERIFY(!restart.check(m_settings->state()));
    }

    void nothingIsPendingWithoutASnapshot() {
        m_settings->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
        QVERIFY(!RcloneRestartState::instance().check(m_settings->state()));
    }

    void restorePutsAllTenBackAndClears() {
        RcloneRestartState &restart = RcloneRestartState::instance();
        // These two leave their defaults before the snapshot, so restoring must bring back true
        // and info; a reset to defaults would give false and notice.
        m_settings->updateRcloneLogEnabled(true);
        m_settings->updateRcloneLogLevel(RcloneLogLevel::info);
        restart.takeSnapshot(m_settings->state());
        const SettingsState before = m_settings->state();
        m_settings->updateLocalRcloneLocation(QStringLiteral("/opt/rclone"));
        m_settings->updateLocalRcloneConfigLocation(QStringLiteral("/c.conf"));
        m_settings->updateDefaultDownloadFolder(QStringLiteral("/d"));
        m_settings->updateDefaultUploadFolder(QStringLiteral("/u"));
        m_settings->updateRcloneGlobalFlags(QStringLiteral("--fast-list"));
        m_settings->updateRcloneConfigPassword(QStringLiteral("pw"));
        m_settings->updateRcloneLogEnabled(false);
        m_settings->updateRcloneLogFolder(QStringLiteral("/logs"));
        m_settings->updateRcloneLogFileName(QStringLiteral("r.log"));
        m_settings->updateRcloneLogLevel(RcloneLogLevel::error);
        m_settings->updateKillRcloneWithApp(false);
        QVERIFY(restart.check(m_settings->state()));

        restart.restore(*m_settings);
        QCOMPARE(RcloneRestartState::Snapshot::of(m_settings->state()),
                 RcloneRestartState::Snapshot::of(before));
        // Not one of the ten: it stays as the user set it.
        QCOMPARE(m_settings->state().killRcloneWithApp, false);
        // The snapshot is dropped along with the pending state, so a later comparison needs a new
        // takeSnapshot().
        QVERIFY(!restart.isPending());
        QVERIFY(!restart.snapshot());
        // Written to the store, the password to the encrypted values.
        QCOMPARE(m_store->getString(QStringLiteral("zeltra.rcloneGlobalFlags"), {}),
                 QStringLiteral("--s3-directory-markers"));
        // The x stands for a missing entry: the password must be stored as empty, not just be
        // absent.
        QCOMPARE(m_secure->getString(QStringLiteral("zeltra.rcloneConfigPassword")).value_or("x"),
                 QString());
    }
};

NIMBARA_TEST_MAIN(TestRcloneRestartState)
#include "test_rclone_restart_state.moc"
