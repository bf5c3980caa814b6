/*
 * Tests the line-based channel between CommServer in the main program and the CommClient of each
 * further window: message splitting, the key check, questions with replies, broadcasts, activation
 * and lost connections. A fresh server is made for every test; CommClient plays a real window,
 * while RawPeer sends exact bytes, malformed ones included. A peer counts as a window once its
 * auth_key line is accepted, and questions are addressed to it by its connection number. Both ends
 * are created in the test's own thread, so waits must run the event loop, as the QTRY macros,
 * qWait and waitFor do.
 */
#include "core/base/global.h"
#include "core/server/channel/channel.h"
#include "core/server/channel/multi_window_channel_buffer.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// The raw messages below spell this key out in their bytes, so a change here must be made there
// too.
const QString kKey = QStringLiteral("Key123abc");

// A raw connection, to send exactly the bytes a test wants.
struct RawPeer {
    QTcpSocket socket;
    QByteArray received;

    // Connecting uses a blocking wait; from then on data is collected only while an event loop
    // runs. The handler captures this, so a peer must stay where it was made, and lists hold peers
    // by unique_ptr.
    bool connectTo(quint16 port) {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (!socket.waitForConnected(3000))
            return false;
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                         [this] { received += socket.readAll(); });
        return true;
    }
    void send(const QByteArray &bytes) {
        socket.write(bytes);
        socket.flush();
    }
};

} // namespace

class TestChannel : public QObject {
    Q_OBJECT

private:
    // Made in init and dropped in cleanup; tests about a lost server reset or replace it
    // themselves.
    std::unique_ptr<CommServer> m_server;

    // The window id is global to the process, so with several windows each client is made and
    // connected before the next id is set. The short retry interval keeps reconnecting quick, and
    // the empty exit handler swallows exit codes; tests that look at them set their own.
    std::unique_ptr<CommClient> makeClient(int windowId) {
        Global::setWindowId(windowId);
        auto client = std::make_unique<CommClient>(QStringLiteral("127.0.0.1"), m_server->port());
        client->setRetryInterval(50ms);
        client->setExitHandler([](int) {});
        return client;
    }

    // Connects and authenticates; returns the server's connection number.
    int connectAuthenticated(CommClient *client) {
        // The spy must exist before connect, or the signal could be missed. Its first argument is
        // the connection number, its second the window id.
        QSignalSpy authenticated(m_server.get(), &CommServer::clientAuthenticated);
        client->connect(kKey);
        // A result of -1 means that no window was accepted within three seconds, so callers check
        // for a number above 0.
        if (!authenticated.wait(3000))
            return -1;
        return authenticated.first().at(0).toInt();
    }

private Q_SLOTS:
    void init() {
        // A random port of its own: the default one belongs to the programs other tests run beside
        // this one, whose windows and second starts would come knocking.
        const quint16 base = nimbara::test::freePortRange(1);
        QVERIFY(base);
        m_server = std::make_unique<CommServer>(base, kKey);
        QVERIFY(m_server->start());
    }

    void cleanup() {
        m_server.reset();
        Global::setWindowId(0);
    }

    void bufferSplitsOnLineEnds_data() {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two in one chunk") << QList<QByteArray>{"show_window\nhide_window\n"}
                                          << QStringList{"show_window", "hide_window"};
        // Nothing comes out until the third chunk brings the line end; then the pieces appear as
        // one message.
        QTest::newRow("one split over chunks")
            << QList<QByteArray>{"visible_win", "dow_count", "\n"}
            << QStringList{"visible_window_count"};
        // "auth_" stays in the buffer and is not reported, as its line end never comes.
        QTest::newRow("tail waits for its end")
            << QList<QByteArray>{"terminate\nauth_"} << QStringList{"terminate"};
        QTest::newRow("blanks trimmed, empty lines dropped")
            << QList<QByteArray>{"  yes \r\n\n\n"} << QStringList{"yes"};
    }

    void bufferSplitsOnLineEnds() {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, expected);
        ChannelMessageBuffer buffer;
        QStringList got;
        for (const QByteArray &chunk : chunks)
            got += buffer.feed(chunk);
        QCOMPARE(got, expected);
    }

    // Ten bytes past the limit without a line end set the overflow, after which even a complete
    // line yields nothing. encode turns a line end inside the text into a blank, so that one
    // message cannot be read as two.
    void bufferCutsOffEndlessMessage() {
        ChannelMessageBuffer buffer;
        buffer.feed(QByteArray(ChannelMessageBuffer::kMaxPending + 10, 'x'));
        QVERIFY(buffer.overflowed());
        QVERIFY(buffer.feed("yes\n").isEmpty());
        QCOMPARE(ChannelMessageBuffer::encode(QStringLiteral("a\nb")), QByteArray("a b\n"));
    }

    void serverTakesNextPortWhenBusy() {
        // A pair of free ports of its own: the default port's neighbour may belong to a program
        // that another test started beside this one.
        const quint16 base = nimbara::test::freePortRange(2);
        QVERIFY(base);
        CommServer first(base, kKey);
        QVERIFY(first.start());
        QCOMPARE(first.port(), base);
        CommServer second(base, kKey);
        QSignalSpy listening(&second, &CommServer::listening);
        QVERIFY(second.start());
        QCOMPARE(second.port(), base + 1);
        QCOMPARE(listening.first().at(0).value<quint16>(), base + 1);
    }

    // Looks for a base port from which kBindAttempts + 1 ports in a row can be occupied: the base
    // itself and every further one that the server tries. A range with a busy port is given up,
    // and clear frees its blockers before the next is tried.
    void serverGivesUpAfterTenFurtherPorts() {
        std::vector<std::unique_ptr<QTcpServer>> blockers;
        quint16 base = 0;
        for (quint16 candidate = 47000; candidate < 60000 && !base; candidate += 20) {
            blockers.clear();
            bool all = true;
            for (int i = 0; i <= CommServer::kBindAttempts && all; ++i) {
                blockers.push_back(std::make_unique<QTcpServer>());
                all = blockers.back()->listen(QHostAddress::LocalHost, candidate + i);
            }
            if (all)
                base = candidate;
        }
        QVERIFY(base != 0);
        CommServer server(base, kKey);
        QVERIFY(!server.start());
        // Frees the last port of the range alone, so success proves that the server tries that
        // far; it also shows that start can be called again after it failed.
        blockers.pop_back();
        QVERIFY(server.start());
        QCOMPARE(server.port(), base + CommServer::kBindAttempts);
    }

    // A valid line has three parts: the word auth_key, a numeric window id and the whole key. A
    // missing or additional part, or just the beginning of the key, is refused.
    void authentication_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right key") << QByteArray("auth_key:7:Key123abc\n") << true;
        QTest::newRow("wrong key") << QByteArray("auth_key:7:Key123abd\n") << false;
        QTest::newRow("no key part") << QByteArray("auth_key:7\n") << false;
        QTest::newRow("id not a number") << QByteArray("auth_key:x:Key123abc\n") << false;
        QTest::newRow("key prefix only") << QByteArray("auth_key:7:Key123\n") << false;
        QTest::newRow("extra field") << QByteArray("auth_key:7:Key123abc:z\n") << false;
    }

    void authentication() {
        QFETCH(QByteArray, message);
        QFETCH(bool, accepted);
        RawPeer peer;
        QVERIFY(peer.connectTo(m_server->port()));
        QTRY_COMPARE(m_server->clientCount(), 1);
        peer.send(message);
        if (accepted) {
            QTRY_COMPARE(m_server->authenticatedClients().size(), 1);
            QCOMPARE(m_server->windowIdOf(m_server->getClients().first()), 7);
            // Acceptance is silent, so the test can only wait a moment and see that nothing came.
            QTest::qWait(100);
            QVERIFY(peer.received.isEmpty());
        } else {
            // The refusal must arrive before the connection closes, so that a window can tell a
            // wrong key from a lost server.
            QTRY_COMPARE(peer.received, QByteArray("auth_failed\n"));
            QTRY_COMPARE(peer.socket.state(), QAbstractSocket::UnconnectedState);
            QTRY_COMPARE(m_server->clientCount(), 0);
        }
    }

    void refusedClientEndsWithCodeOne() {
        auto client = makeClient(3);
        // Starts at -1, which tells a handler that was never called from one called with 0 or 1.
        int exitCode = -1;
        client->setExitHandler([&](int code) { exitCode = code; });
        client->connect(QStringLiteral("wrong"));
        QTRY_COMPARE(exitCode, 1);
        QVERIFY(!client->isConnected());
    }

    void onlyAuthenticatedWindowsAreAsked() {
        RawPeer stranger;
        QVERIFY(stranger.connectTo(m_server->port()));
        QTRY_COMPARE(m_server->clientCount(), 1);
        // getClients lists strangers too, so the number is valid and the refusal below is due to
        // the missing key alone.
        const int strangerNumber = m_server->getClients().first();
        const CommReply refused = QCoro::waitFor(m_server->sendMessageAndReceiveResponse(
            strangerNumber, QStringLiteral("has_jobs_running")));
        QVERIFY(!refused.ok());
        QVERIFY(stranger.received.isEmpty());

        const CommReply missing = QCoro::waitFor(
            m_server->sendMessageAndReceiveResponse(999, QStringLiteral("has_jobs_running")));
        QCOMPARE(missing.error, QStringLiteral("Client 999 not found"));

        // Broadcasts go to windows only, not to a passing connection.
        m_server->broadcastMessage(QStringLiteral("show_window"));
        QTest::qWait(100);
        QVERIFY(stranger.received.isEmpty());
    }

    void hasJobsRunningAnswers_data() {
        QTest::addColumn<int>("state"); // -1 unknown, 0 no, 1 yes
        QTest::addColumn<QString>("answer");
        QTest::newRow("cannot tell yet") << -1 << QStringLiteral("unknown");
        QTest::newRow("idle") << 0 << QStringLiteral("no");
        QTest::newRow("busy") << 1 << QStringLiteral("yes");
    }

    void hasJobsRunningAnswers() {
        QFETCH(int, state);
        QFETCH(QString, answer);
        auto client = makeClient(4);
        // An empty optional means that the window cannot tell yet. It is answered as "unknown"
        // rather than "no", so that not knowing is not taken for being idle.
        client->setJobsRunning([state]() -> std::optional<bool> {
            if (state < 0)
                return std::nullopt;
            return state == 1;
        });
        const int number = connectAuthenticated(client.get());
        QVERIFY(number > 0);
        // waitFor runs the event loop, in which the client receives the question and replies; a
        // blocking wait would keep that from happening.
        const CommReply reply = QCoro::waitFor(
            m_server->sendMessageAndReceiveResponse(number, QStringLiteral("has_jobs_running")));
        QVERIFY(reply.ok());
        QCOMPARE(*reply.text, answer);
    }

    void questionsHaveATimeLimit() {
        RawPeer silent;
        QVERIFY(silent.connectTo(m_server->port()));
        silent.send("auth_key:9:Key123abc\n");
        QTRY_COMPARE(m_server->authenticatedClients().size(), 1);
        const int number = m_server->authenticatedClients().first();
        QElapsedTimer timer;
        timer.start();
        const CommReply reply = QCoro::waitFor(m_server->sendMessageAndReceiveResponse(
            number, QStringLiteral("has_jobs_running"), 300ms));
        QVERIFY(!reply.ok());
        QVERIFY(timer.elapsed() < 3000);
        // A late answer is not taken for the next question's.
        silent.send("yes\n");
        // The late line is read here, while no question is open, and must be dropped. If it were
        // kept, the next question would succeed at once.
        QTest::qWait(100);
        const CommReply next = QCoro::waitFor(m_server->sendMessageAndReceiveResponse(
            number, QStringLiteral("has_jobs_running"), 300ms));
        QVERIFY(!next.ok());
    }

    void pendingQuestionTakesTheNextMessage() {
        RawPeer window;
        QVERIFY(window.connectTo(m_server->port()));
        window.send("auth_key:9:Key123abc\n");
        QTRY_COMPARE(m_server->authenticatedClients().size(), 1);
        const int number = m_server->authenticatedClients().first();
        auto task =
            m_server->sendMessageAndReceiveResponse(number, QStringLiteral("has_jobs_running"));
        // The line sent next must come after the question went out, or it would be handled as an
        // ordinary message.
        QTRY_COMPARE(window.received, QByteArray("has_jobs_running\n"));
        window.send("child_closing:9\n");
        const CommReply reply = QCoro::waitFor(std::move(task));
        // Whatever line comes first is the answer, even one that otherwise has a meaning of its
        // own. Callers must therefore check the text and not just ok.
        QCOMPARE(reply.text, std::optional<QString>(QStringLiteral("child_closing:9")));
    }

    void disconnectFailsPendingQuestion() {
        auto window = std::make_unique<RawPeer>();
        QVERIFY(window->connectTo(m_server->port()));
        window->send("auth_key:9:Key123abc\n");
        QTRY_COMPARE(m_server->authenticatedClients().size(), 1);
        const int number = m_server->authenticatedClients().first();
        // The limit of 10 s is well above the 5000 ms allowed below, so a reply in time proves
        // that the disconnect ended the question and not the limit.
        auto task = m_server->sendMessageAndReceiveResponse(
            number, QStringLiteral("has_jobs_running"), 10s);
        QTRY_COMPARE(window->received, QByteArray("has_jobs_running\n"));
        window.reset();
        QElapsedTimer timer;
        timer.start();
        const CommReply reply = QCoro::waitFor(std::move(task));
        QVERIFY(!reply.ok());
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(m_server->clientCount(), 0);
    }

    void visibleWindowCount_data() {
        QTest::addColumn<bool>("mainVisible");
        QTest::addColumn<QString>("expected");
        QTest::newRow("main hidden") << false << QStringLiteral("1");
        QTest::newRow("main visible") << true << QStringLiteral("2");
    }

    // One window is connected, so the answer is 1, plus 1 if the main window is visible. The
    // asking window is itself counted.
    void visibleWindowCount() {
        QFETCH(bool, mainVisible);
        QFETCH(QString, expected);
        m_server->setIsMainWindowVisible([mainVisible] { return mainVisible; });
        auto client = makeClient(5);
        QVERIFY(connectAuthenticated(client.get()) > 0);
        const CommReply reply = QCoro::waitFor(
            client->sendMessageAndReceiveResponse(QStringLiteral("visible_window_count")));
        QCOMPARE(reply.text, std::optional<QString>(expected));
    }

    void activateShowsEveryWindow() {
        int mainShown = 0;
        m_server->setShowMainWindow([&] { ++mainShown; });
        std::vector<std::unique_ptr<CommClient>> clients;
        int shown = 0;
        for (int id : {11, 12}) {
            clients.push_back(makeClient(id));
            clients.back()->setShowWindow([&] { ++shown; });
            QVERIFY(connectAuthenticated(clients.back().get()) > 0);
        }
        // A second start of the program: no key, one message, gone.
        QVERIFY(CommClient::sendOnce(QStringLiteral("127.0.0.1"), m_server->port(),
                                     QStringLiteral("activate_app")));
        QTRY_COMPARE(mainShown, 1);
        QTRY_COMPARE(shown, 2);
    }

    void terminateEndsEveryWindow() {
        std::vector<std::unique_ptr<CommClient>> clients;
        QList<int> codes;
        for (int id : {21, 22, 23}) {
            clients.push_back(makeClient(id));
            clients.back()->setExitHandler([&](int code) { codes.append(code); });
            QVERIFY(connectAuthenticated(clients.back().get()) > 0);
        }
        m_server->broadcastMessage(QStringLiteral("terminate"));
        QTRY_COMPARE(codes, (QList<int>{0, 0, 0}));
    }

    void twoMessagesInOneChunkAreBothHandled() {
        int mainShown = 0;
        m_server->setShowMainWindow([&] { ++mainShown; });
        RawPeer peer;
        QVERIFY(peer.connectTo(m_server->port()));
        // The lines after the key are handled as those of a window, though they came in the same
        // chunk as the key itself. The second one may be held back until the activation interval
        // ends, which is why the count is waited for.
        peer.send("auth_key:5:Key123abc\nshow_main_window\nshow_main_window\n");
        QTRY_COMPARE(mainShown, 2);
    }

    // Before proving the key a peer may ask the program to come forward once (a second start
    // does), and nothing else: anything more cuts it off unanswered.
    void strangersMayOnlyAskToActivate_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("activates");
        QTest::newRow("activate") << QByteArray("activate_app\n") << true;
        QTest::newRow("window count") << QByteArray("visible_window_count\n") << false;
        QTest::newRow("show main window") << QByteArray("show_main_window\n") << false;
        QTest::newRow("child closing") << QByteArray("child_closing:3\n") << false;
        QTest::newRow("unknown") << QByteArray("has_jobs_running\n") << false;
    }

    void strangersMayOnlyAskToActivate() {
        QFETCH(QByteArray, message);
        QFETCH(bool, activates);
        int mainShown = 0;
        m_server->setShowMainWindow([&] { ++mainShown; });
        // Makes an answer to visible_window_count possible, so that an empty reply is down to the
        // refusal.
        m_server->setIsMainWindowVisible([] { return true; });
        RawPeer peer;
        QVERIFY(peer.connectTo(m_server->port()));
        QTRY_COMPARE(m_server->clientCount(), 1);
        peer.send(message);
        QTRY_COMPARE(peer.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(m_server->clientCount(), 0);
        QCOMPARE(mainShown, activates ? 1 : 0);
        QCOMPARE(peer.received, QByteArray());
    }

    // A local process that keeps asking to bring the window forward, without the key (one
    // connection sending a flood, or connections again and again) or as a window, brings it
    // forward a few times, not once per ask: every bring-forward holds the window a moment.
    void floodedActivationsAreTakenOncePerInterval_data() {
        QTest::addColumn<QString>("peer");
        QTest::newRow("one stranger, many asks") << QStringLiteral("flood");
        QTest::newRow("strangers again and again") << QStringLiteral("reconnect");
        QTest::newRow("a window") << QStringLiteral("window");
    }

    void floodedActivationsAreTakenOncePerInterval() {
        QFETCH(QString, peer);
        int mainShown = 0;
        m_server->setShowMainWindow([&] { ++mainShown; });
        QElapsedTimer clock;
        clock.start();
        QByteArray flood;
        for (int i = 0; i < 5000; ++i)
            flood += peer == QLatin1String("window") ? "show_main_window\n" : "activate_app\n";
        if (peer == QLatin1String("reconnect")) {
            for (int i = 0; i < 100; ++i) {
                RawPeer stranger;
                // If another connection cannot be made the loop just ends, since the check needs a
                // single ask to have arrived.
                if (!stranger.connectTo(m_server->port()))
                    break;
                stranger.send("activate_app\n");
                QTest::qWait(0);
            }
        } else {
            RawPeer sender;
            QVERIFY(sender.connectTo(m_server->port()));
            if (peer == QLatin1String("window"))
                sender.send("auth_key:5:Key123abc\n");
            sender.send(flood);
            // Every ask has arrived once the stranger was cut off, or the window's asks read.
            if (peer == QLatin1String("flood"))
                QTRY_COMPARE(sender.socket.state(), QAbstractSocket::UnconnectedState);
            else
                QTRY_VERIFY(mainShown >= 1);
        }
        QTRY_VERIFY(mainShown >= 1);
        // Asks that came while the interval ran are answered once at its end.
        QTest::qWait(int(2 * CommServer::kActivationInterval.count()));
        // Counts the intervals begun; the check allows one activation more, for an ask answered at
        // the end of an interval. If 2.5 intervals have passed, this gives 2 + 1 = 3, and up to 4
        // activations are accepted.
        const qint64 intervals = clock.elapsed() / CommServer::kActivationInterval.count() + 1;
        QVERIFY2(mainShown <= intervals + 1,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(mainShown).arg(clock.elapsed())));
    }

    // A flood of connections that never prove the key neither piles up nor outlives the time
    // limit, and windows still get through.
    void connectionsWithoutTheKeyAreCappedAndTimedOut() {
        m_server->setAuthTimeout(400ms);
        QSignalSpy connected(m_server.get(), &CommServer::clientConnected);
        std::vector<std::unique_ptr<RawPeer>> strangers;
        const int flood = 4 * CommServer::kMaxUnauthenticated;
        for (int i = 0; i < flood; ++i) {
            strangers.push_back(std::make_unique<RawPeer>());
            QVERIFY(strangers.back()->connectTo(m_server->port()));
        }
        // Every connection is announced, even those beyond the cap, so the wait ends once the
        // server has seen the entire flood; just then the number held is checked.
        QTRY_COMPARE(connected.count(), flood);
        QVERIFY(m_server->clientCount() <= CommServer::kMaxUnauthenticated);

        auto window = makeClient(9);
        // The flood may still fill the cap at this point; a real window must be able to prove its
        // key nonetheless.
        const int number = connectAuthenticated(window.get());
        QVERIFY(number > 0);
        // Past the limit only the window is left, and it still answers.
        QTRY_COMPARE(m_server->clientCount(), 1);
        QCOMPARE(m_server->authenticatedClients(), QList<int>{number});
        window->setJobsRunning([] { return std::optional<bool>(false); });
        const CommReply reply = QCoro::waitFor(
            m_server->sendMessageAndReceiveResponse(number, QStringLiteral("has_jobs_running")));
        QVERIFY(reply.ok());
        for (const auto &stranger : strangers)
            QTRY_COMPARE(stranger->socket.state(), QAbstractSocket::UnconnectedState);
    }

    // The last word before the process ends reaches the windows: "terminate" ends them with
    // code 0, not with the lost-connection handling.
    void lastMessageIsFlushedBeforeClosing() {
        auto client = makeClient(12);
        QList<int> codes;
        client->setExitHandler([&](int code) { codes.append(code); });
        bool gaveUp = false;
        client->setGaveUpHandler([&] { gaveUp = true; });
        QVERIFY(connectAuthenticated(client.get()) > 0);
        m_server->broadcastMessage(QStringLiteral("terminate"));
        // A write may only put the text into the socket's buffer. Dropping the server straight
        // away could lose it, and the client would then take the end for a lost connection.
        m_server->flushAndClose(2s);
        m_server.reset();
        QTRY_COMPARE(codes, QList<int>{0});
        QVERIFY(!gaveUp);
    }

    void clientRetriesThenGivesUp() {
        // Noted before the server goes, as the port cannot be asked for afterwards. The client is
        // built by hand, with a shorter retry interval than makeClient sets.
        const quint16 port = m_server->port();
        m_server.reset(); // nobody listens any more
        Global::setWindowId(30);
        CommClient client(QStringLiteral("127.0.0.1"), port);
        client.setRetryInterval(20ms);
        bool gaveUp = false;
        client.setGaveUpHandler([&] { gaveUp = true; });
        client.connect(kKey);
        QTRY_VERIFY_WITH_TIMEOUT(gaveUp, 10000);
        // The counter starts again after the alert; no further attempt is scheduled.
        QCOMPARE(client.attemptCount(), 0);
        m_server = std::make_unique<CommServer>(port, kKey);
        QVERIFY(m_server->start());
        // With 20 ms between attempts, 200 ms would fit about ten, so a server still without
        // clients shows that the client has really stopped.
        QTest::qWait(200);
        QCOMPARE(m_server->clientCount(), 0);
    }

    void clientReconnectsAfterLoss() {
        const quint16 port = m_server->port();
        auto client = makeClient(31);
        QVERIFY(connectAuthenticated(client.get()) > 0);
        m_server.reset();
        QTRY_VERIFY(!client->isConnected());
        m_server = std::make_unique<CommServer>(port, kKey);
        // The client keeps retrying by itself and may get in as soon as the port opens, so the spy
        // comes before start.
        QSignalSpy authenticated(m_server.get(), &CommServer::clientAuthenticated);
        QVERIFY(m_server->start());
        QVERIFY(authenticated.wait(5000));
        QCOMPARE(authenticated.first().at(1).toInt(), 31);
        QVERIFY(client->attemptCount() >= 1);
    }
};

NIMBARA_TEST_MAIN(TestChannel)
#include "test_channel.moc"
