#include "core/model/connection_info.h"
#include "core/platform/process_control.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "support/app_process.h"
#include "support/desktop_session.h"
#include "support/free_ports.h"
#include "support/isolated_environment.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace nimbara::test;

// The built program on a fresh HOME under Xvfb: its window comes before its server, and a server
// killed under it is noticed, reported and started again.
class TestServerLife : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    // The port of the server the program recorded; 0 until there is one.
    static int recordedPort() {
        SettingsStore store(DesktopSession::settingsPath());
        const std::optional<ConnectionInfo> info = ConnectionInfo::fromJsonText(
            store.getString(QString::fromLatin1(PreferenceKeys::internalConnection), QString()));
        return info ? ConnectionController::portOf(info->remoteAddress) : 0;
    }

    bool remoteCardShown(const QString &remote) {
        const QList<ProbeWidget> all = m_session.widgets();
        for (const ProbeWidget &label : all) {
            if (!label.is(QStringLiteral("QLabel")) || label.text != remote)
                continue;
            for (const ProbeWidget &card : all)
                if (card.is(QStringLiteral("RemotePanel")) && card.rect.contains(label.rect))
                    return true;
        }
        return false;
    }

    bool textShown(const QString &part) {
        for (const ProbeWidget &widget : m_session.widgets())
            if (widget.text.contains(part))
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        // Clear of a real installation's server and of the programs of tests beside this one.
        const quint16 base = freePortRange(2);
        QVERIFY(base);
        qputenv("NIMBARA_RCLONE_BASE_PORT", QByteArray::number(base));
        QDir().mkpath(m_trees.filePath(QStringLiteral("a")));
        DesktopSession::writeRcloneConfig({{QStringLiteral("life-a"), m_trees.filePath("a")}});
    }

    void cleanupTestCase() { m_session.terminate(); }

    void killedServerIsReportedAndStartedAgain() {
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        m_session.screenshot(QStringLiteral("server-life-1-window"));
        // Once seen is enough: the cards may be built again between two looks, and QTRY would
        // look once more after its wait.
        QVERIFY(QTest::qWaitFor([&] { return remoteCardShown(QStringLiteral("life-a")); }, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(recordedPort() > 0, 10000);
        const int port = recordedPort();
        const QList<qint64> before = rcloneOnPort(port);
        QCOMPARE(before.size(), 1);
        m_session.screenshot(QStringLiteral("server-life-2-remotes"));

        ::kill(pid_t(before.first()), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(textShown(QStringLiteral("stopped unexpectedly")), 20000);
        m_session.screenshot(QStringLiteral("server-life-3-reported"));

        // A new server of ours serves the program, and the internal connection follows it.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const int now = recordedPort();
                const QList<qint64> serving = now > 0 ? rcloneOnPort(now) : QList<qint64>();
                return serving.size() == 1 && serving.first() != before.first();
            }(),
            30000);
        QCOMPARE(m_session.process().state(), QProcess::Running);
        std::optional<ProbeWidget> ok;
        QTRY_VERIFY((ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK")));
        QVERIFY(m_session.click(ok->center()));
        // The selection is tested again on the new server and says so.
        QTRY_VERIFY_WITH_TIMEOUT(textShown(QStringLiteral("Connected to")), 30000);
        QVERIFY(!textShown(QStringLiteral("stopped unexpectedly")));
        // The cards are listed again from the new server: wait for that listing, not the old cards.
        QTRY_VERIFY_WITH_TIMEOUT(remoteCardShown(QStringLiteral("life-a")), 20000);
        m_session.screenshot(QStringLiteral("server-life-4-restarted"));

        const int again = recordedPort();
        QVERIFY(m_session.terminate(20000));
        QTRY_VERIFY(rcloneOnPort(again).isEmpty());
    }
};

NIMBARA_TEST_MAIN(TestServerLife)
#include "test_server_life.moc"
