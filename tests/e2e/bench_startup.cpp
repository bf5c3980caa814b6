// How long the built program takes from launch to its window and to the remote list, on a fresh
// HOME, on one an earlier run left behind, and on a fresh HOME whose saved server port is now
// held by a listener that accepts and never answers, against a bare `rclone rcd` answering its
// first request, all measured in the same run; for the fresh HOME also where the time goes (the
// program's first log line, rclone launched, rclone answering, from the program's own log).
// Prints figures only (min / median / max in ms).
// NIMBARA_BENCH_RUNS sets the number of runs of each kind (default 5).
#include "core/platform/local_port.h"
#include "core/platform/process_control.h"
#include "core/settings/settings_state.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

namespace {

struct Figures {
    QList<qint64> values;

    void add(qint64 ms) { values.append(ms); }
    QString text() const {
        if (values.isEmpty())
            return QStringLiteral("n/a");
        QList<qint64> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return QStringLiteral("%1 / %2 / %3 ms")
            .arg(sorted.first())
            .arg(sorted.at(sorted.size() / 2))
            .arg(sorted.last());
    }
};

int runCount() {
    return qEnvironmentVariableIsSet("NIMBARA_BENCH_RUNS")
               ? std::max(1, qEnvironmentVariableIntValue("NIMBARA_BENCH_RUNS"))
               : 5;
}

// Everything the program keeps in HOME, leaving rclone's configuration in place.
void forgetProgramState() {
    const QString home = testHome();
    QDir(home + QStringLiteral("/config/Orvatek")).removeRecursively();
    QDir(home + QStringLiteral("/cache")).removeRecursively();
    QDir(home + QStringLiteral("/data")).removeRecursively();
    QDir(home + QStringLiteral("/Documents")).removeRecursively();
    QDir(home).mkpath(QStringLiteral("cache"));
    QDir(home).mkpath(QStringLiteral("data"));
    QDir(home).mkpath(QStringLiteral("Documents"));
}

// One POST core/version; true on status 200.
bool versionAnswers(QNetworkAccessManager &network, quint16 port) {
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/core/version").arg(port)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("Authorization", "Basic " + QByteArray("bench:bench").toBase64());
    request.setTransferTimeout(2000);
    QNetworkReply *reply = network.post(request, QByteArray("{}"));
    (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 3000);
    const bool ok = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    reply->deleteLater();
    return ok;
}

// Takes every connection and never says a word: a port another program holds.
class SilentListener {
public:
    SilentListener() {
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                ++m_connections;
            }
        });
    }
    // The port may still be let go of by the run before.
    bool listen(quint16 port, int timeoutMs) {
        return QTest::qWaitFor([&] { return m_server.listen(QHostAddress::LocalHost, port); },
                               timeoutMs);
    }
    int connections() const { return m_connections; }

private:
    QTcpServer m_server;
    int m_connections = 0;
};

// What a run leaves in the settings about its embedded server (the connection to it, its
// selection, the process record), moved into a fresh HOME with the record pointing at `port`.
void keepSavedServer(quint16 port) {
    const QStringList keys{QString::fromLatin1(PreferenceKeys::internalConnection),
                           QString::fromLatin1(PreferenceKeys::connections),
                           QStringLiteral("selectedConnection"),
                           QStringLiteral("selectedConnection_0")};
    QMap<QString, QVariant> kept;
    {
        QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
        for (const QString &key : keys)
            if (settings.contains(key))
                kept.insert(key, settings.value(key));
    }
    forgetProgramState();
    switchOffNasDiscovery();
    QSettings settings(DesktopSession::settingsPath(), QSettings::IniFormat);
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        settings.setValue(it.key(), it.value());
    // A live process on the saved port, as a crash of the earlier run could leave behind.
    const std::optional<ProcessIdentity> self =
        ProcessControl::identityOf(QCoreApplication::applicationPid());
    if (self)
        settings.setValue(QString::fromLatin1(PreferenceKeys::embeddedServerProcess),
                          QStringLiteral("{\"pid\":%1,\"port\":%2,\"startTime\":\"%3\"}")
                              .arg(self->pid)
                              .arg(port)
                              .arg(self->startTime));
}

} // namespace

class BenchStartup : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    quint16 m_base = 0;
    qint64 m_launchedAt = 0;

    QString logPath() const { return m_trees.filePath(QStringLiteral("program.log")); }

    // Launch to the first log line holding `mark`, from the program's own log (its lines carry
    // the time); -1 when there is none.
    qint64 loggedAt(const QString &mark) const {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        while (!file.atEnd()) {
            const QString line = QString::fromUtf8(file.readLine());
            if (!line.contains(mark))
                continue;
            const QDateTime at =
                QDateTime::fromString(line.section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
            return at.isValid() ? at.toMSecsSinceEpoch() - m_launchedAt : -1;
        }
        return -1;
    }

    // rclone alone: process start to its first answer.
    qint64 bareRcloneToFirstAnswer() {
        const quint16 port = LocalPort::firstFree(m_base + 20).value_or(0);
        QProcess rclone;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RCLONE_RC_USER"), QStringLiteral("bench"));
        env.insert(QStringLiteral("RCLONE_RC_PASS"), QStringLiteral("bench"));
        rclone.setProcessEnvironment(env);
        QNetworkAccessManager network;
        QElapsedTimer timer;
        timer.start();
        rclone.start(QStandardPaths::findExecutable(QStringLiteral("rclone")),
                     {QStringLiteral("rcd"), QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port),
                      QStringLiteral("--config"), DesktopSession::rcloneConfigPath()});
        qint64 elapsed = -1;
        while (timer.elapsed() < 20000) {
            if (!LocalPort::isFree(port) && versionAnswers(network, port)) {
                elapsed = timer.elapsed();
                break;
            }
            QTest::qWait(2);
        }
        rclone.terminate();
        rclone.waitForFinished(5000);
        return elapsed;
    }

    bool remotesShown() {
        const QList<ProbeWidget> all = m_session.widgets();
        for (const ProbeWidget &label : all) {
            if (!label.is(QStringLiteral("QLabel")) || label.text != QLatin1String("bench-b"))
                continue;
            for (const ProbeWidget &card : all)
                if (card.is(QStringLiteral("RemotePanel")) && card.rect.contains(label.rect))
                    return true;
        }
        return false;
    }

    // Launch to window shown and to the remote cards shown; false when either never came.
    bool measureRun(qint64 &window, qint64 &remotes, const QString &screenshot = {}) {
        m_launchedAt = QDateTime::currentMSecsSinceEpoch();
        QElapsedTimer timer;
        timer.start();
        if (!m_session.launch({}, 60000))
            return false;
        window = timer.elapsed();
        if (!QTest::qWaitFor([&] { return remotesShown(); }, 60000))
            return false;
        remotes = timer.elapsed();
        if (!screenshot.isEmpty())
            m_session.screenshot(screenshot);
        return m_session.terminate(20000);
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        m_base = nimbara::test::freePortRange(3);
        QVERIFY(m_base);
        qputenv("NIMBARA_RCLONE_BASE_PORT", QByteArray::number(m_base));
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        m_session.setStandardErrorFile(logPath());
        QDir().mkpath(m_trees.filePath(QStringLiteral("a")));
        QDir().mkpath(m_trees.filePath(QStringLiteral("b")));
        DesktopSession::writeRcloneConfig({{QStringLiteral("bench-a"), m_trees.filePath("a")},
                                           {QStringLiteral("bench-b"), m_trees.filePath("b")}});
    }

    void cleanupTestCase() { m_session.terminate(); }

    void startup() {
        const int runs = runCount();
        Figures freshLogStart, freshRcdLaunch, freshRcdAnswer, freshOverRcd;
        Figures bare, freshWindow, freshRemotes, existingWindow, existingRemotes, silentWindow,
            silentRemotes;
        int silentConnections = 0;
        // Interleaved, so that a busy moment of the machine falls on every kind alike.
        for (int run = 0; run < runs; ++run) {
            const qint64 rcd = bareRcloneToFirstAnswer();
            QVERIFY2(rcd >= 0, "rclone rcd never answered");
            bare.add(rcd);

            forgetProgramState();
            qint64 window = 0, remotes = 0;
            QVERIFY2(measureRun(window, remotes), qPrintable(m_session.lastError()));
            freshWindow.add(window);
            freshRemotes.add(remotes);
            freshOverRcd.add(remotes - rcd);
            // Where the fresh start's time goes, from the program's log.
            freshLogStart.add(loggedAt(QStringLiteral("windowId = ")));
            freshRcdLaunch.add(loggedAt(QStringLiteral("Embedded Rclone Path")));
            freshRcdAnswer.add(loggedAt(QStringLiteral("Local Rclone started at port")));

            QVERIFY2(measureRun(window, remotes), qPrintable(m_session.lastError()));
            existingWindow.add(window);
            existingRemotes.add(remotes);
            // The next run of the program starts its own server on the same port.
            QTRY_VERIFY_WITH_TIMEOUT(rcloneOnPort(m_base).isEmpty(), 10000);

            // The port the earlier run saved is now held by a peer that never answers.
            keepSavedServer(m_base);
            SilentListener silent;
            QVERIFY(silent.listen(m_base, 10000));
            QVERIFY2(measureRun(window, remotes,
                                run == 0 ? QStringLiteral("startup-silent-peer") : QString()),
                     qPrintable(m_session.lastError()));
            silentWindow.add(window);
            silentRemotes.add(remotes);
            silentConnections += silent.connections();
        }
        qInfo().noquote() << QStringLiteral("runs of each kind:               %1").arg(runs);
        qInfo().noquote() << QStringLiteral("rclone rcd to its first answer:  ") + bare.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, window shown:        ") +
                                 freshWindow.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, remotes shown:       ") +
                                 freshRemotes.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, remotes shown minus rclone rcd of the "
                                            "same round: ") +
                                 freshOverRcd.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, first log line:      ") +
                                 freshLogStart.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, rclone rcd launched: ") +
                                 freshRcdLaunch.text();
        qInfo().noquote() << QStringLiteral("fresh HOME, rclone rcd answered: ") +
                                 freshRcdAnswer.text();
        qInfo().noquote() << QStringLiteral("existing HOME, window shown:     ") +
                                 existingWindow.text();
        qInfo().noquote() << QStringLiteral("existing HOME, remotes shown:    ") +
                                 existingRemotes.text();
        qInfo().noquote() << QStringLiteral("silent peer on saved port, window shown:  ") +
                                 silentWindow.text();
        qInfo().noquote() << QStringLiteral("silent peer on saved port, remotes shown: ") +
                                 silentRemotes.text();
        qInfo().noquote() << QStringLiteral("silent peer, connections it took (all runs): %1")
                                 .arg(silentConnections);
    }
};

NIMBARA_TEST_MAIN(BenchStartup)
#include "bench_startup.moc"
