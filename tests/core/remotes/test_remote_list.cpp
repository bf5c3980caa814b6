/*
 * Checks how FetchRemoteList turns rclone's answers into a list, a state and an error text. Plain
 * loads go to a real rclone server that is filled once before the first test; failed, odd and late
 * answers come from a fake HTTP server that a test sets up for itself. Tests that load remotes
 * have their own list object, so what they share is the remotes and the command log of the real
 * server. Several tests start two loads before waiting for either, to see how overlapping callers
 * end.
 */
#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/remote_list_icons.h"
#include "support/fake_http_server.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using nimbara::test::FakeHttpServer;
using nimbara::test::RcloneServer;

class TestRemoteList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void loadsInOrderAndResolvesAliases();
    void concurrentCallerWaitsForTheSameLoad();
    void failedListingIsAFailedLoad();
    void answerThatIsNoListOfRemotes_data();
    void answerThatIsNoListOfRemotes();
    void reloadAsksAnewWhileALoadWaits();
    void iconPaths_data();
    void iconPaths();

private:
    RcloneServer m_rclone;
    // Set in initTestCase, since the address and the login are taken from the server once it runs.
    ConnectionInfo m_connection;
};

void TestRemoteList::initTestCase() {
    QVERIFY(m_rclone.start());
    m_connection = ConnectionInfo(false, false, QStringLiteral("test"), m_rclone.url(),
                                  m_rclone.user(), m_rclone.password(), true);
    // Created out of order and in mixed case, so that the sorting check cannot pass by accident.
    for (const char *name : {"b", "A", "c"}) {
        int status = 0;
        m_rclone.call(QStringLiteral("config/create"),
                      {{"name", name}, {"type", "memory"}, {"parameters", QJsonObject()}}, &status);
        QCOMPARE(status, 200);
    }
    int status = 0;
    m_rclone.call(
        QStringLiteral("config/create"),
        {{"name", "z"}, {"type", "alias"}, {"parameters", QJsonObject{{"remote", "b:folder"}}}},
        &status);
    QCOMPARE(status, 200);
    // No remote is called "gone", which leaves y as an alias that resolves to nothing.
    m_rclone.call(
        QStringLiteral("config/create"),
        {{"name", "y"}, {"type", "alias"}, {"parameters", QJsonObject{{"remote", "gone:x"}}}},
        &status);
}

void TestRemoteList::cleanupTestCase() {
    m_rclone.stop();
}

void TestRemoteList::loadsInOrderAndResolvesAliases() {
    FetchRemoteList list;
    QSignalSpy changed(&list, &FetchRemoteList::changed);
    QVERIFY(QCoro::waitFor(list.fetchAllRemoteDetails(m_connection)));
    QCOMPARE(list.state(), RemoteListState::success);
    QCOMPARE(changed.size(), 2); // loading, success

    QStringList names;
    for (const RemoteItem &item : list.remoteItemList())
        names.append(item.remoteName);
    // Aliases first, then by character code (upper case before lower case).
    QCOMPARE(names, (QStringList{"dst", "src", "y", "z", "A", "b", "c", "local", "mem"}));

    // The lookup drops one trailing colon, so "b:" finds b, but "b::" does not. Case counts, and
    // an empty name finds nothing.
    QVERIFY(list.getRemoteItem(QStringLiteral("b:")).has_value());
    QVERIFY(!list.getRemoteItem(QStringLiteral("b::")).has_value());
    QVERIFY(!list.getRemoteItem(QStringLiteral("B")).has_value());
    QVERIFY(!list.getRemoteItem(QString()).has_value());

    // An alias resolves to the remote it points at, here b without the folder part of "b:folder",
    // and reports that remote's type.
    QCOMPARE(list.resolveRemoteItem(QStringLiteral("z"))->remoteName, QStringLiteral("b"));
    QCOMPARE(list.getRemoteType(QStringLiteral("z")),
             std::optional<QString>(QStringLiteral("memory")));
    QVERIFY(!list.resolveRemoteItem(QStringLiteral("y")).has_value());

    // "src" points at an absolute local folder.
    const std::optional<RemoteItem> src = list.resolveRemoteItem(QStringLiteral("src"));
    QVERIFY(src && src->isLocal);
    QCOMPARE(src->remoteName, m_rclone.srcDir());
    // The resolved item is named by the full folder, while its path option lacks the leading
    // slash: "/a/b" gives the path "a/b".
    QCOMPARE(QString::fromStdString(src->getOption(QStringLiteral("path"))->get<std::string>()),
             m_rclone.srcDir().mid(1));
    QCOMPARE(list.getRemoteType(QStringLiteral("src")),
             std::optional<QString>(QStringLiteral("local")));

    // File-system information arrives afterwards, without a state change.
    QVERIFY(QTest::qWaitFor(
        [&] { return !FetchRemoteList::getHashes(*list.getRemoteItem("local")).isEmpty(); },
        10000));
    QCOMPARE(changed.size(), 2);
}

void TestRemoteList::concurrentCallerWaitsForTheSameLoad() {
    FetchRemoteList list;
    // The command log covers the whole run, so the test counts from here and does not expect a
    // fixed total.
    const int before =
        static_cast<int>(m_rclone.calledCommands().count(QStringLiteral("config/listremotes")));
    auto first = list.fetchAllRemoteDetails(m_connection);
    // The coroutine runs up to its first wait as soon as it is called, so the state is loading
    // before the second call is made.
    QCOMPARE(list.state(), RemoteListState::loading);
    auto second = list.fetchAllRemoteDetails(m_connection);
    QVERIFY(QCoro::waitFor(std::move(second)));
    QVERIFY(QCoro::waitFor(std::move(first)));
    // Gives a wrongly sent second request time to show up in the log.
    QTest::qWait(200);
    QCOMPARE(
        static_cast<int>(m_rclone.calledCommands().count(QStringLiteral("config/listremotes"))),
        before + 1);
}

void TestRemoteList::failedListingIsAFailedLoad() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(QStringLiteral("config/listremotes"), FakeHttpServer::json(500, "{}"));
    const ConnectionInfo broken(false, false, QStringLiteral("broken"), server.url());
    FetchRemoteList list;
    // Both calls are made before the event loop runs again, so the second meets a load in
    // progress. It must fail like the first, rather than hang or report success.
    auto first = list.fetchAllRemoteDetails(broken);
    auto waiter = list.fetchAllRemoteDetails(broken);
    QVERIFY(!QCoro::waitFor(std::move(first)));
    QVERIFY(!QCoro::waitFor(std::move(waiter)));
    QCOMPARE(list.state(), RemoteListState::error);
}

// Only a list of names, or none at all (rclone leaves the key out or sends null when it holds no
// remote), is an answer; anything else is a failed load with its reason, not a server without
// remotes.
void TestRemoteList::answerThatIsNoListOfRemotes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("loads");
    QTest::newRow("a number") << QByteArray("{\"remotes\": 5}") << false;
    QTest::newRow("a text") << QByteArray("{\"remotes\": \"a\"}") << false;
    QTest::newRow("names that are not texts") << QByteArray("{\"remotes\": [1, 2]}") << false;
    QTest::newRow("not an object") << QByteArray("[\"a\"]") << false;
    QTest::newRow("null") << QByteArray("{\"remotes\": null}") << true;
    QTest::newRow("no key") << QByteArray("{}") << true;
    QTest::newRow("empty list") << QByteArray("{\"remotes\": []}") << true;
}

void TestRemoteList::answerThatIsNoListOfRemotes() {
    QFETCH(QByteArray, body);
    QFETCH(bool, loads);
    FakeHttpServer server;
    QVERIFY(server.listen());
    server.setResponse(QStringLiteral("config/listremotes"), FakeHttpServer::json(200, body));
    const ConnectionInfo connection(false, false, QStringLiteral("odd"), server.url());
    FetchRemoteList list;
    QCOMPARE(QCoro::waitFor(list.fetchAllRemoteDetails(connection)), loads);
    QCOMPARE(list.state(), loads ? RemoteListState::success : RemoteListState::error);
    // The list is empty either way, so just the result, the state and the error text tell an odd
    // answer from a server without remotes.
    QVERIFY(list.remoteItemList().isEmpty());
    QCOMPARE(list.errorText(),
             loads ? QString() : AppLocalizations::of().remoteListAnswerUnreadable());
}

// A Reload while an earlier request still waits sends a request of its own; the earlier caller
// gets the outcome of the newer load.
void TestRemoteList::reloadAsksAnewWhileALoadWaits() {
    FakeHttpServer server;
    QVERIFY(server.listen());
    FakeHttpServer::Response held = FakeHttpServer::json(200, "{\"remotes\": []}");
    // Both requests are held, so the reload surely starts while the first load is unanswered. The
    // count of 1 is awaited before it, or the reload could run before the first request had even
    // arrived.
    held.mode = FakeHttpServer::Mode::Hold;
    server.setResponse(QStringLiteral("config/listremotes"), held);
    const ConnectionInfo connection(false, false, QStringLiteral("slow"), server.url());
    FetchRemoteList list;
    auto first = list.fetchAllRemoteDetails(connection);
    QTRY_COMPARE(server.requestCount(QStringLiteral("config/listremotes")), 1);
    auto again = list.reload(connection);
    QTRY_COMPARE(server.requestCount(QStringLiteral("config/listremotes")), 2);
    // The held mode is replaced before the release, so a further request would be answered at once
    // and could not stall the test.
    server.setResponse(QStringLiteral("config/listremotes"),
                       FakeHttpServer::json(200, "{\"remotes\": []}"));
    server.releaseHeld();
    QVERIFY(QCoro::waitFor(std::move(again)));
    QVERIFY(QCoro::waitFor(std::move(first)));
    QCOMPARE(list.state(), RemoteListState::success);
}

// An unknown provider falls back to the icon of its type, and an unknown type to the local one. An
// empty provider cell stands for none.
void TestRemoteList::iconPaths_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("file");
    QTest::newRow("wasabi") << "s3"
                            << "Wasabi"
                            << "Wasabi.png";
    QTest::newRow("unknown provider") << "s3"
                                      << "Nobody"
                                      << "S3.png";
    QTest::newRow("drive") << "drive"
                           << ""
                           << "GoogleDrive.png";
    QTest::newRow("unknown type") << "unknown"
                                  << ""
                                  << "local.png";
    QTest::newRow("tardigrade") << "tardigrade"
                                << ""
                                << "Tardigrade.png";
}

void TestRemoteList::iconPaths() {
    QFETCH(QString, type);
    QFETCH(QString, provider);
    QFETCH(QString, file);
    const RemoteItem item(QStringLiteral("r"), type, false, QString(),
                          provider.isEmpty() ? std::nullopt : std::optional<QString>(provider));
    QCOMPARE(RemoteListIcons::getIconPath(item), RemoteListIcons::kIconFolder + file);
}

NIMBARA_TEST_MAIN(TestRemoteList)
#include "test_remote_list.moc"
