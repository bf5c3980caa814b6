/*
 * Exercises the connection controller against an rclone server that runs for the whole session,
 * checking both what the controller holds in memory and what reaches the settings file. Every test
 * function, and every data row, works on a fresh store file with a secure store built over it.
 * Controllers are created on that pair, so a second controller in one test stands for an
 * application restart. Coroutine calls are run to their end with QCoro::waitFor, whereas selecting
 * a connection only starts a check whose result arrives later by signal.
 */
#include "core/base/global.h"
#include "core/model/connection_info.h"
#include "core/server/connection_controller.h"
#include "core/settings/secure_shared_preferences.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The two leading false values mean not internal and SSL verification left on. The user name is
// fixed, so records made here differ only by name, address and password.
ConnectionInfo external(const QString &name, const QString &address, const QString &password = {}) {
    return ConnectionInfo(false, false, name, address, QStringLiteral("user"), password);
}

} // namespace

class TestConnectionController : public QObject {
    Q_OBJECT

private:
    // Shared by all tests: started once in initTestCase and stopped in cleanupTestCase, so a test
    // must not leave it changed.
    nimbara::test::RcloneServer m_rclone;
    // Declared before m_secure, which is built with a raw pointer to this store. Members are
    // destroyed in reverse order, so the store outlives its user.
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<SecureSharedPreferences> m_secure;
    QString m_storePath;

    // Waits for init to finish, so the caller gets a controller that has already read the stored
    // connections. The controller is handed raw pointers to both stores, so it has to be gone
    // before cleanup() runs; tests ensure this by keeping it in a local variable.
    std::unique_ptr<ConnectionController> loadController() {
        auto controller = std::make_unique<ConnectionController>();
        QCoro::waitFor(controller->init(m_store.get(), m_secure.get()));
        return controller;
    }

    // Carries the address and account of the running server, so a connection check against it can
    // succeed. Tests that need a failure change one field of the result.
    ConnectionInfo working(const QString &name = QStringLiteral("Office")) {
        return ConnectionInfo(false, false, name, m_rclone.url(), m_rclone.user(),
                              m_rclone.password());
    }

    // Reads the file from disk instead of asking the store, so the checks see the text as it was
    // really written. A file that cannot be opened gives an empty string.
    QString storeFileText() const {
        QFile file(m_storePath);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the test functions, since they depend on the server.
    void initTestCase() { QVERIFY(m_rclone.start()); }
    void cleanupTestCase() { m_rclone.stop(); }

    // Qt Test calls this before each test function and again for each data row. The static counter
    // outlives the calls, giving store-1.ini, store-2.ini and so on, so no settings leak from one
    // run into the next.
    void init() {
        static int n = 0;
        m_storePath = nimbara::test::testHome() + QStringLiteral("/store-%1.ini").arg(++n);
        m_store = std::make_unique<SettingsStore>(m_storePath);
        m_secure = std::make_unique<SecureSharedPreferences>(m_store.get(), QStringLiteral("u"),
                                                             QStringLiteral("h"));
    }

    // The secure store goes first because it was given a pointer to the plain store.
    void cleanup() {
        m_secure.reset();
        m_store.reset();
    }

    void jsonForm() {
        ConnectionInfo info(false, true, QStringLiteral("NAS"), QStringLiteral("https://nas:5572"),
                            QStringLiteral("admin"), QStringLiteral("pw"), false,
                            QStringLiteral("darwin"), QStringLiteral("v1.66.0"));
        // The record was built with "darwin", but os() reports "macos"; the JSON text below
        // carries the converted name too.
        QCOMPARE(info.os(), QStringLiteral("macos"));
        // Compares the whole text, so key order and spacing count as well as values. There is no
        // password key.
        QCOMPARE(info.toJsonText(),
                 QStringLiteral("{\"isInternal\":false,\"disableSSLVerification\":true,"
                                "\"displayName\":\"NAS\",\"remoteAddress\":\"https://nas:5572\","
                                "\"userName\":\"admin\",\"useAccount\":false,\"os\":\"macos\","
                                "\"rcloneVersion\":\"v1.66.0\"}"));
        QVERIFY(!info.toString().contains(QStringLiteral("pw")));
        QCOMPARE(info.toString(),
                 QStringLiteral("ConnectionInfo {isInternal: false, disableSSLVerification: true, "
                                "displayName: NAS, remoteAddress: https://nas:5572, userName: "
                                "admin, useAccount: false, os: macos, rcloneVersion: v1.66.0}"));
        std::optional<ConnectionInfo> back = ConnectionInfo::fromJsonText(info.toJsonText());
        QVERIFY(back);
        // The password is the only thing lost on the round trip: once it is put back by hand, the
        // two records compare equal.
        QVERIFY(back->password.isEmpty());
        back->password = info.password;
        QCOMPARE(*back, info);
    }

    // The sslChecked column is the opposite of the record's disableSSLVerification field. In rows
    // where reads is false, the columns after it are fillers that are never compared.
    void readingStoredTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<bool>("internal");
        QTest::addColumn<bool>("sslChecked");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        // The name decides here: the text says isInternal is false, yet the record must come back
        // as internal.
        QTest::newRow("embedded name is internal")
            << "{\"displayName\":\"Embedded Rclone\",\"isInternal\":false}" << true << true << true
            << QString() << QStringLiteral("http://127.0.0.1:5572");
        QTest::newRow("missing keys take defaults")
            << "{\"displayName\":\"x\"}" << true << false << true << QString()
            << QStringLiteral("http://127.0.0.1:5572");
        // Newly written texts have no password key, but one found in an older text must still be
        // read.
        QTest::newRow("old text with password")
            << "{\"displayName\":\"x\",\"password\":\"old-pw\",\"remoteAddress\":\"http://h:1\"}"
            << true << false << true << QStringLiteral("old-pw") << QStringLiteral("http://h:1");
        // A string where a bool is expected rejects the whole text; it does not fall back to the
        // default the way a missing key does.
        QTest::newRow("wrong type") << "{\"displayName\":\"x\",\"useAccount\":\"yes\"}" << false
                                    << false << true << QString() << QString();
        QTest::newRow("not an object")
            << "[\"x\"]" << false << false << true << QString() << QString();
        QTest::newRow("not JSON") << "{" << false << false << true << QString() << QString();
    }

    void readingStoredTexts() {
        QFETCH(QString, text);
        QFETCH(bool, reads);
        const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(text);
        QCOMPARE(info.has_value(), reads);
        if (!reads)
            return;
        QFETCH(bool, internal);
        QFETCH(bool, sslChecked);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QCOMPARE(info->isInternal, internal);
        QCOMPARE(!info->disableSSLVerification, sslChecked);
        QCOMPARE(info->password, password);
        QCOMPARE(info->remoteAddress, address);
        // No row that reads sets useAccount, so this checks its default of true.
        QVERIFY(info->useAccount);
        QVERIFY(!info->isConnected);
    }

    // isConnected is left out of both equality and hash, and the two have to agree because equal
    // values must hash alike. The password does count. Since b is marked connected, the last check
    // shows that copy() drops that state.
    void equalityCountsPasswordNotConnectedState() {
        ConnectionInfo a = external(QStringLiteral("a"), QStringLiteral("http://h:1"), "one");
        ConnectionInfo b = a;
        b.isConnected = true;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.password = QStringLiteral("two");
        QVERIFY(a != b);
        QVERIFY(!ConnectionInfo::copy(b).isConnected);
    }

    void passwordsStayOutOfTheStoredTexts() {
        // An old stored text that still carries its password.
        m_store->setStringList(
            QStringLiteral("connections"),
            {QStringLiteral("{\"displayName\":\"Old\",\"remoteAddress\":\"http://"
                            "127.0.0.1:1\",\"password\":\"legacy-pw\"}")});
        {
            // The inner block destroys this controller before the file is inspected, so the later
            // one starts from stored data alone.
            auto controller = loadController();
            QCOMPARE(controller->connections().size(), 1);
            QCOMPARE(controller->connections().first().password, QStringLiteral("legacy-pw"));
            QVERIFY(QCoro::waitFor(controller->addConnection(
                external(QStringLiteral("New"), QStringLiteral("http://127.0.0.1:2"),
                         QStringLiteral("fresh-pw")))));
        }
        // Only "New" was added through the controller, yet the old record's password must have
        // left the file as well.
        const QString file = storeFileText();
        QVERIFY(!file.contains(QStringLiteral("legacy-pw")));
        QVERIFY(!file.contains(QStringLiteral("fresh-pw")));
        // Both passwords come back although neither stands readable in the file, and the records
        // keep their order: old first, new second.
        auto reloaded = loadController();
        QCOMPARE(reloaded->connections().size(), 2);
        QCOMPARE(reloaded->connections().at(0).password, QStringLiteral("legacy-pw"));
        QCOMPARE(reloaded->connections().at(1).password, QStringLiteral("fresh-pw"));
    }

    void externalMayNotTakeTheInternalName() {
        auto controller = loadController();
        ConnectionInfo impostor = external(ConnectionInfo::kInternalDisplayName, m_rclone.url());
        QVERIFY(!QCoro::waitFor(controller->addConnection(impostor)));
        QVERIFY(controller->connections().isEmpty());
        const ConnectionInfo office = working();
        QVERIFY(QCoro::waitFor(controller->addConnection(office)));
        // Renaming must not get round the rule for adding. The refused edit leaves the saved
        // record as it was.
        QVERIFY(!QCoro::waitFor(controller->editConnection(office, impostor)));
        QCOMPARE(controller->connections().first(), office);
    }

    void selectionTestsTheConnection_data() {
        QTest::addColumn<bool>("rightPassword");
        QTest::addColumn<bool>("connected");
        QTest::newRow("200") << true << true;
        QTest::newRow("401 is reached but not connected") << false << false;
    }

    void selectionTestsTheConnection() {
        QFETCH(bool, rightPassword);
        QFETCH(bool, connected);
        auto controller = loadController();
        ConnectionInfo info = working();
        if (!rightPassword)
            info.password = QStringLiteral("wrong");
        // The spy is attached before the selection is made so that the signal cannot be missed.
        QSignalSpy tested(controller.get(), &ConnectionController::connectionTested);
        controller->setSelectedConnection(info);
        QVERIFY(tested.wait(10000));
        // success means that the server answered, so it is true even for a 401. Whether the
        // account was accepted shows in isConnected.
        QCOMPARE(tested.first().at(1).value<GetVersionResult>().success, true);
        QCOMPARE(controller->selectedConnection()->isConnected, connected);
        QCOMPARE(controller->selectedConnection()->os(),
                 connected ? QStringLiteral("linux") : QStringLiteral("N/A"));
        QCOMPARE(controller->isLinux(), connected);
        QVERIFY(controller->selectedConnectionInfo().startsWith(m_rclone.url() + "_("));
        // The selection is stored under this window's key, without its password.
        const QString stored =
            m_store->getString(PreferenceKeys::selectedConnectionKey(), QString());
        QVERIFY(stored.contains(QStringLiteral("Office")));
        QVERIFY(!storeFileText().contains(m_rclone.password()));
    }

    // A slow answer for a connection that is no longer selected must not mark the new one.
    void testResultBelongsToTheTestedConnection() {
        // Built by hand instead of with loadController() so that the replacement check is in place
        // before init runs.
        auto controller = std::make_unique<ConnectionController>();
        const ConnectionInfo slow = external(QStringLiteral("Slow"), QStringLiteral("http://a:1"));
        const ConnectionInfo fast = external(QStringLiteral("Fast"), QStringLiteral("http://b:1"));
        // Slow answers 200 with "windows" after 300 ms, Fast answers 401 after 10 ms, so the
        // result for the abandoned selection arrives last. The connection is taken by value
        // because the coroutine still reads it after being suspended.
        controller->hooks().testVersion = [](ConnectionInfo c) -> QCoro::Task<GetVersionResult> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(c.displayName == "Slow" ? 300 : 10));
            GetVersionResult r;
            r.success = true;
            r.statusCode = c.displayName == "Slow" ? 200 : 401;
            r.os = c.displayName == "Slow" ? QStringLiteral("windows") : QStringLiteral("N/A");
            r.rcloneVersion = QStringLiteral("N/A");
            co_return r;
        };
        QCoro::waitFor(controller->init(m_store.get(), m_secure.get()));
        QSignalSpy tested(controller.get(), &ConnectionController::connectionTested);
        controller->setSelectedConnection(slow);
        controller->setSelectedConnection(fast);
        // Both results must be in before the checks below mean anything; after the first alone,
        // Slow's late 200 could not yet have done harm.
        QTRY_COMPARE(tested.size(), 2);
        QCOMPARE(controller->selectedConnection()->displayName, QStringLiteral("Fast"));
        QVERIFY(!controller->selectedConnection()->isConnected);
        QVERIFY(!controller->isWindows());
    }

    void addingKeepsTheSelectionAndRemovingClearsIt() {
        auto controller = loadController();
        const ConnectionInfo first = working(QStringLiteral("First"));
        const ConnectionInfo second = working(QStringLiteral("Second"));
        QVERIFY(QCoro::waitFor(controller->addConnection(first)));
        // With nothing selected, the first connection added becomes the selection; the second one
        // must not replace it.
        QCOMPARE(controller->selectedConnection()->displayName, QStringLiteral("First"));
        QVERIFY(QCoro::waitFor(controller->addConnection(second)));
        QCOMPARE(controller->selectedConnection()->displayName, QStringLiteral("First"));

        // Removing the selected record does not move the selection to "Second". The stored
        // selection and the saved password go too, and a reload confirms that nothing is selected.
        QCoro::waitFor(controller->removeConnection(first));
        QVERIFY(!controller->selectedConnection());
        QVERIFY(!m_store->contains(PreferenceKeys::selectedConnectionKey()));
        QCOMPARE(controller->connections().size(), 1);
        QVERIFY(!m_secure->contains(first.passwordStorageKey()));
        auto reloaded = loadController();
        QVERIFY(!reloaded->selectedConnection());
    }

    void editingRenamesAndFollowsSelection() {
        auto controller = loadController();
        QString renamedFrom;
        QString renamedTo;
        // Records the display names the controller passes on. It writes to locals by reference,
        // which is sound because editConnection is waited for while they are alive.
        controller->hooks().renameJobsConnection = [&](QString from,
                                                       QString to) -> QCoro::Task<void> {
            renamedFrom = from;
            renamedTo = to;
            co_return;
        };
        const ConnectionInfo old = working(QStringLiteral("Before"));
        QVERIFY(QCoro::waitFor(controller->addConnection(old)));
        const ConnectionInfo renamed = working(QStringLiteral("After"));
        QVERIFY(QCoro::waitFor(controller->editConnection(old, renamed)));
        QCOMPARE(renamedFrom, QStringLiteral("Before"));
        QCOMPARE(renamedTo, QStringLiteral("After"));
        QCOMPARE(controller->connections().first().displayName, QStringLiteral("After"));
        QCOMPARE(controller->selectedConnection()->displayName, QStringLiteral("After"));
    }

    // A version test that refreshed the saved record's os and version does not lose an edit
    // or a removal that still holds the record as it was.
    void editAndRemoveFindTheRecordAfterAVersionRefresh() {
        auto controller = loadController();
        const ConnectionInfo before = working(QStringLiteral("Lab"));
        QVERIFY(QCoro::waitFor(controller->addConnection(before)));
        GetVersionResult answer;
        answer.success = true;
        answer.statusCode = 200;
        answer.os = QStringLiteral("darwin");
        answer.rcloneVersion = QStringLiteral("v1.99");
        // Hands in an answer without asking a server. The saved record now has os "macos" and
        // version "v1.99", so it no longer matches the "before" copy in every field.
        controller->recordVersion(before, answer);
        QCOMPARE(controller->connections().first().os(), QStringLiteral("macos"));
        QVERIFY(storeFileText().contains(QStringLiteral("v1.99")));

        ConnectionInfo edited = before;
        edited.userName = QStringLiteral("someone");
        QVERIFY(QCoro::waitFor(controller->editConnection(before, edited)));
        // One record, not two: the edit replaced the refreshed entry instead of adding another
        // beside it.
        QCOMPARE(controller->connections().size(), 1);
        QCOMPARE(controller->connections().first().userName, QStringLiteral("someone"));

        // "before" is now stale in its user name as well as its os and version, and the removal
        // must still find the record.
        QCoro::waitFor(controller->removeConnection(before));
        QVERIFY(controller->connections().isEmpty());
    }

    // The remote-list check asks the connection it is given, with its own account.
    void remoteListCheckAsksTheGivenServer_data() {
        // An empty password means that the server's own password from working() is kept.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("readable");
        QTest::newRow("its account") << QString() << true;
        QTest::newRow("wrong password") << "wrong" << false;
    }
    void remoteListCheckAsksTheGivenServer() {
        QFETCH(QString, password);
        QFETCH(bool, readable);
        ConnectionInfo connection = working();
        if (!password.isEmpty())
            connection.password = password;
        QCOMPARE(QCoro::waitFor(ConnectionController::checkRemoteList(connection)), readable);
    }

    // The comparison ignores letter case and surrounding blanks but needs the whole name, so "
    // Embedded Rclone " is reserved while "Embedded Rclone 2" is not.
    void reservedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("reserved");
        QTest::newRow("exact") << "Embedded Rclone" << true;
        QTest::newRow("other case") << "embedded RCLONE" << true;
        QTest::newRow("blanks around") << "  Embedded Rclone " << true;
        QTest::newRow("longer") << "Embedded Rclone 2" << false;
        QTest::newRow("empty") << "" << false;
    }
    void reservedNames() {
        QFETCH(QString, name);
        QFETCH(bool, reserved);
        QCOMPARE(ConnectionController::isReservedName(name), reserved);
        auto controller = loadController();
        // Ties the static check to its effect: exactly the reserved names are refused, and an
        // empty name is accepted.
        QCOMPARE(QCoro::waitFor(controller->addConnection(working(name))), !reserved);
    }

    void internalConnectionFollowsRules_data() {
        QTest::addColumn<QString>("selected"); // "", "internal", "external", "nameless"
        QTest::addColumn<bool>("follows");
        QTest::newRow("nothing selected") << QString() << true;
        QTest::newRow("internal selected") << QStringLiteral("internal") << true;
        QTest::newRow("nameless selected") << QStringLiteral("nameless") << true;
        QTest::newRow("other server selected") << QStringLiteral("external") << false;
    }

    // A new internal connection becomes the selection when nothing, an earlier internal one or a
    // nameless record is selected. Another server that the user has selected stays selected.
    void internalConnectionFollowsRules() {
        QFETCH(QString, selected);
        QFETCH(bool, follows);
        auto controller = loadController();
        if (selected == "internal")
            controller->setSelectedConnection(
                ConnectionController::makeInternalConnection(1, "u", "p"));
        else if (selected == "nameless")
            controller->setSelectedConnection(external(QString(), QStringLiteral("http://x:1")));
        else if (selected == "external")
            controller->setSelectedConnection(working());
        const ConnectionInfo internal = ConnectionController::makeInternalConnection(
            m_rclone.port(), m_rclone.user(), m_rclone.password());
        // In the "internal" row the earlier selection uses port 1 and account u/p, so this call
        // replaces it with the running server's details.
        QCoro::waitFor(controller->setInternalConnection(internal));
        QCOMPARE(controller->internalConnection()->remoteAddress, internal.remoteAddress);
        QCOMPARE(controller->isInternalSelected(), follows);
        QVERIFY(!storeFileText().contains(m_rclone.password()));
        auto reloaded = loadController();
        QVERIFY(reloaded->internalConnection());
        QCOMPARE(reloaded->internalConnection()->password, m_rclone.password());
        // The os was not part of the record passed in, so finding it after a reload shows that the
        // server's answer was saved too, even in the row where another server is selected.
        QCOMPARE(reloaded->internalConnection()->os(), QStringLiteral("linux"));
    }
};

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file
// and not in a header.
NIMBARA_TEST_MAIN(TestConnectionController)
#include "test_connection_controller.moc"
