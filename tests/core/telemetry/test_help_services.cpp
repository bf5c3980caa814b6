/*
 * Checks the comparison of versions, the reading of an update feed, when a check is announced, and
 * the addresses built from the settings. Comparison and feed parsing are tested as plain functions
 * over tables. The checker and the addresses are built on a settings store from newStore and are
 * expected to follow changes made to that store afterwards. initTestCase has to run first, because
 * it sets the application version that the checks over HTTP compare with.
 */
#include "core/base/global.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/maker_addresses.h"
#include "core/telemetry/update_checker.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>

using nimbara::test::FakeHttpServer;

// QSignalSpy keeps signal arguments as QVariant, so the result type must be known to the meta-type
// system. The macro has to stand outside any namespace and before the type is registered.
Q_DECLARE_METATYPE(UpdateCheckResult)

// What the Help menu reads: the update feed (only told, never fetched while unset) and the
// maker's addresses.
class TestHelpServices : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each use, so the files are s1.ini, s2.ini and so on, and no store sees what an
    // earlier test wrote.
    int m_files = 0;

    // The caller owns the store and must keep it alive longer than the checker or addresses built
    // on its raw pointer. In the tests below the store is declared first and so destroyed last.
    std::unique_ptr<SettingsStore> newStore() {
        return std::make_unique<SettingsStore>(
            m_dir.filePath(QStringLiteral("s%1.ini").arg(++m_files)));
    }

private Q_SLOTS:
    // Qt Test calls this once before the other slots.
    void initTestCase() {
        Global::setAppVersion(QStringLiteral("1.4.0"));
        qRegisterMetaType<UpdateCheckResult>();
    }

    void compareVersions_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Compared part by part as numbers, 10 is greater than 9. Compared as text, "1.10.0" would
        // sort before "1.9.2".
        QTest::newRow("numbers, not text")
            << QStringLiteral("1.10.0") << QStringLiteral("1.9.2") << 1;
        QTest::newRow("missing part is 0") << QStringLiteral("1.4") << QStringLiteral("1.4.0") << 0;
        QTest::newRow("prefix v") << QStringLiteral("v2.0") << QStringLiteral("1.99") << 1;
        // The numbers are equal here, so the suffix decides and puts the beta before the release.
        QTest::newRow("pre-release is older")
            << QStringLiteral("1.5.0-beta") << QStringLiteral("1.5.0") << -1;
        QTest::newRow("older") << QStringLiteral("1.3.9") << QStringLiteral("1.4.0") << -1;
    }
    void compareVersions() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QTEST(UpdateChecker::compareVersions(a, b), "order");
    }

    void feedAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("latest");
        QTest::newRow("newer") << 200 << QByteArray(R"({"version":"1.5.0","notes":"Faster."})")
                               << int(UpdateCheckResult::Kind::available)
                               << QStringLiteral("1.5.0");
        QTest::newRow("same") << 200 << QByteArray(R"({"version":"1.4.0"})")
                              << int(UpdateCheckResult::Kind::upToDate) << QStringLiteral("1.4.0");
        // A feed behind the running version offers no downgrade. It counts as up to date, and the
        // feed's own version is still reported.
        QTest::newRow("older") << 200 << QByteArray(R"({"version":"1.3.0"})")
                               << int(UpdateCheckResult::Kind::upToDate) << QStringLiteral("1.3.0");
        QTest::newRow("no version") << 200 << QByteArray(R"({"name":"x"})")
                                    << int(UpdateCheckResult::Kind::failed) << QString();
        // A version must hold something to compare: "latest" makes the answer a failure, as a
        // missing version does, and the latest version stays empty.
        QTest::newRow("not a version") << 200 << QByteArray(R"({"version":"latest"})")
                                       << int(UpdateCheckResult::Kind::failed) << QString();
        QTest::newRow("404") << 404 << QByteArray() << int(UpdateCheckResult::Kind::failed)
                             << QString();
    }
    void feedAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        // The running version is passed in, so this table does not depend on the global set in
        // initTestCase.
        const UpdateCheckResult result = UpdateChecker::parseFeed(status, body, "1.4.0");
        QTEST(int(result.kind), "kind");
        QTEST(result.latestVersion, "latest");
    }

    // Unset: nothing is fetched and the user is told so (when asking); set: the feed is read.
    void checkOverTheFeed() {
        FakeHttpServer feed;
        QVERIFY(feed.listen());
        feed.setResponse(QStringLiteral("feed.json"),
                         FakeHttpServer::json(200, R"({"version":"2.0.0","notes":"New."})"));
        auto store = newStore();
        UpdateChecker checker(store.get());
        // Counts the announcements. The checks of its size below are running totals, so a new
        // check put in between shifts all the later numbers.
        QSignalSpy told(&checker, &UpdateChecker::checkFinished);

        QCOMPARE(checker.feedUrl(), QString());
        // The argument says whether the user asked. An asked check is announced whatever it finds,
        // even that no feed is set.
        UpdateCheckResult result = QCoro::waitFor(checker.check(true));
        QCOMPARE(int(result.kind), int(UpdateCheckResult::Kind::notConfigured));
        QCOMPARE(told.size(), 1);
        // A background check with no feed says nothing.
        QCoro::waitFor(checker.check(false));
        QCOMPARE(told.size(), 1);
        QCOMPARE(feed.requests().size(), 0);

        // The checker already exists at this point and still uses the new address, so it must not
        // keep the setting from its construction.
        store->setString(QString::fromLatin1(PreferenceKeys::updateFeedUrl),
                         feed.url() + QStringLiteral("/feed.json"));
        // 2.0.0 is newer than 1.4.0, so even a background check is announced and the total goes
        // from 1 to 2.
        result = QCoro::waitFor(checker.check(false));
        QCOMPARE(int(result.kind), int(UpdateCheckResult::Kind::available));
        QCOMPARE(result.latestVersion, QStringLiteral("2.0.0"));
        QCOMPARE(result.currentVersion, QStringLiteral("1.4.0"));
        QCOMPARE(result.notes, QStringLiteral("New."));
        QCOMPARE(told.size(), 2);
        // The second signal argument carries the flag given to check, here false, so a receiver
        // can tell a background result from one asked for.
        QCOMPARE(told.last().at(1).toBool(), false);
        QCOMPARE(feed.requests().size(), 1);
        QCOMPARE(feed.requests().first().method, QByteArray("GET"));

        // Up to date in the background: nothing to tell.
        feed.setResponse(QStringLiteral("feed.json"),
                         FakeHttpServer::json(200, R"({"version":"1.4.0"})"));
        QCoro::waitFor(checker.check(false));
        QCOMPARE(told.size(), 2);
        // The same answer is announced once the user asks, which brings the total from 2 to 3.
        QCoro::waitFor(checker.check(true));
        QCOMPARE(told.size(), 3);
    }

    // An address that is not http or https is handled like an empty one: no error, just "not
    // configured".
    void unusableFeedSetting() {
        auto store = newStore();
        store->setString(QString::fromLatin1(PreferenceKeys::updateFeedUrl),
                         QStringLiteral("file:///etc/passwd"));
        UpdateChecker checker(store.get());
        QCOMPARE(checker.feedUrl(), QString());
        QCOMPARE(int(QCoro::waitFor(checker.check(true)).kind),
                 int(UpdateCheckResult::Kind::notConfigured));
    }

    void makerAddresses() {
        auto store = newStore();
        // One object serves the whole test, so each later expectation also shows that the settings
        // are read at the call and not kept.
        MakerAddresses addresses(store.get());
        QCOMPARE(addresses.supportPage().toString(),
                 QStringLiteral("https://www.orvatek.com/support/?utm_source=nimbara"));
        QCOMPARE(addresses.licenceAgreementPage().toString(),
                 QStringLiteral("https://www.orvatek.com/eula/"));
        QCOMPARE(addresses.feedbackMail().toString(),
                 QStringLiteral("mailto:feedback@orvatek.com"));

        store->setString(QString::fromLatin1(PreferenceKeys::makerWebsite),
                         QStringLiteral("https://example.test/"));
        store->setString(QString::fromLatin1(PreferenceKeys::feedbackMailbox),
                         QStringLiteral("help@example.test"));
        // The slash at the end of the stored website is dropped before "/support/" is added;
        // otherwise the address would hold two in a row.
        QCOMPARE(addresses.supportPage().toString(),
                 QStringLiteral("https://example.test/support/?utm_source=nimbara"));
        QCOMPARE(addresses.feedbackMail().toString(), QStringLiteral("mailto:help@example.test"));

        // A mailbox that would add recipients or a body is not taken.
        store->setString(QString::fromLatin1(PreferenceKeys::feedbackMailbox),
                         QStringLiteral("a@b.test?cc=c@d.test&body=x"));
        QCOMPARE(addresses.feedbackMail().toString(),
                 QStringLiteral("mailto:feedback@orvatek.com"));
        // The website follows the same rule: a scheme that is no web address gives the built-in
        // one, returned without a trailing slash.
        store->setString(QString::fromLatin1(PreferenceKeys::makerWebsite),
                         QStringLiteral("javascript:alert(1)"));
        QCOMPARE(addresses.website(), QStringLiteral("https://www.orvatek.com"));
    }
};

NIMBARA_TEST_MAIN(TestHelpServices)
#include "test_help_services.moc"
