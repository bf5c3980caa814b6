#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/rc_server_gate.h"

#include "support/fake_http_server.h"
#include "support/isolated_environment.h"

#include <QCoro/QCoroTask>
#include <QTest>

using namespace nimbara::test;

// Requests carrying the credentials of a server of ours go only to where that server listens
// now; nothing else is held back.
class TestRcServerGate : public QObject {
    Q_OBJECT

    FakeHttpServer m_server;

    ConnectionInfo connection(const QString &user, const QString &password) const {
        return ConnectionInfo(false, false, QStringLiteral("gate"), m_server.url(), user, password,
                              true);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.listen());
        m_server.setResponse("*", FakeHttpServer::json(200, "{}"));
    }

    void init() {
        RcServerGate::reset();
        m_server.clearRequests();
    }

    void cleanupTestCase() { RcServerGate::reset(); }

    void onlyTheServingServerGetsOurCredentials_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("sent");
        // "open": our server listens at the fake's address with password "ours"; "closed": it
        // did, and is gone; "elsewhere": it listens at another port; "remembered": ours, not
        // proven anywhere yet; "replaced": a new server of ours listens there with "fresh".
        QTest::newRow("our server listens there") << "open"
                                                  << "ours" << true;
        QTest::newRow("our server there has died") << "closed"
                                                   << "ours" << false;
        QTest::newRow("our server moved to another port") << "elsewhere"
                                                          << "ours" << false;
        QTest::newRow("ours, before any server proved itself") << "remembered"
                                                               << "ours" << false;
        QTest::newRow("an earlier server's credentials to its successor") << "replaced"
                                                                          << "ours" << false;
        QTest::newRow("the successor's own credentials") << "replaced"
                                                         << "fresh" << true;
        QTest::newRow("a server the user registered") << "closed"
                                                      << "theirs" << true;
    }

    void onlyTheServingServerGetsOurCredentials() {
        QFETCH(QString, state);
        QFETCH(QString, password);
        QFETCH(bool, sent);
        const QUrl here(m_server.url());
        QUrl elsewhere = here;
        elsewhere.setPort(here.port() == 9 ? 10 : 9);
        const QByteArray ours =
            RcServerGate::authorization(QStringLiteral("u"), QStringLiteral("ours"));
        const QByteArray fresh =
            RcServerGate::authorization(QStringLiteral("u"), QStringLiteral("fresh"));
        if (state == QLatin1String("remembered")) {
            RcServerGate::remember(ours);
        } else if (state == QLatin1String("elsewhere")) {
            RcServerGate::open(elsewhere, ours);
        } else {
            RcServerGate::open(here, ours);
            if (state != QLatin1String("open"))
                RcServerGate::close(here, ours);
            if (state == QLatin1String("replaced"))
                RcServerGate::open(here, fresh);
        }

        API::RequestOptions options;
        options.connection = connection(QStringLiteral("u"), password);
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("core/version"), API::Json::object(), options));
        QCOMPARE(reply.isOk(), sent);
        QCOMPARE(m_server.requestCount(QStringLiteral("core/version")), sent ? 1 : 0);
        if (!sent) {
            QCOMPARE(reply.errorKind, API::ErrorKind::socket);
            QCOMPARE(reply.error, AppLocalizations::of().rcloneServerStopped());
        }
    }

    // A question of the kind work asks while it waits goes through the same gate.
    void stallQuestionsAreHeldBackToo() {
        const QByteArray ours =
            RcServerGate::authorization(QStringLiteral("u"), QStringLiteral("ours"));
        RcServerGate::open(QUrl(m_server.url()), ours);
        RcServerGate::close(QUrl(m_server.url()), ours);
        API::SendOptions options;
        const API::Reply reply = QCoro::waitFor(
            API::send("POST", QUrl(m_server.url() + QStringLiteral("/rc/noop")),
                      API::httpHeader(connection("u", "ours")), QByteArray("{}"), options));
        QVERIFY(!reply.answered());
        QVERIFY(m_server.requests().isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestRcServerGate)
#include "test_rc_server_gate.moc"
