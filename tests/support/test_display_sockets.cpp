#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/private_network.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

using namespace nimbara::test;

// A test that keeps its network to itself runs its X server in its own network namespace,
// where every display number is free. The socket files of /tmp/.X11-unix are shared with the
// servers of the tests on the machine's network: one that such a server took over, and removed
// at its end, left its display without an answer for the first program started after its next
// reset (the program waited for ever for its window).
class TestDisplaySockets : public QObject {
    Q_OBJECT

    // The socket files this network namespace listens on: /proc/net/unix lists only the
    // namespace's own sockets, whatever other tests run beside.
    static QStringList listeningSocketFiles() {
        QFile table(QStringLiteral("/proc/net/unix"));
        if (!table.open(QIODevice::ReadOnly))
            return {QStringLiteral("/proc/net/unix cannot be read")};
        QStringList files;
        for (const QByteArray &line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Num RefCount Protocol Flags Type St Inode Path; an abstract path starts with "@".
            if (fields.size() >= 8 && fields.at(7).startsWith("/tmp/.X11-unix/"))
                files << QString::fromLocal8Bit(fields.at(7));
        }
        return files;
    }

private Q_SLOTS:
    void privateNetworkDisplayLeavesSharedSocketFilesAlone() {
        QString isolation;
        if (!enterPrivateNetworkNamespace(&isolation))
            QSKIP(qPrintable(isolation));
        DesktopSession session;
        if (!session.startDisplay())
            QSKIP(qPrintable(session.lastError()));
        QCOMPARE(listeningSocketFiles(), QStringList());

        // Its clients share its namespace and reach it all the same.
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), session.display());
        client.setProcessEnvironment(env);
        client.start(QStandardPaths::findExecutable(QStringLiteral("xdotool")),
                     {QStringLiteral("getmouselocation")});
        const bool answered = client.waitForFinished(20000);
        if (!answered) {
            client.kill();
            client.waitForFinished();
        }
        QVERIFY2(answered && client.exitCode() == 0,
                 qPrintable(QString::fromLocal8Bit(client.readAllStandardError())));
    }
};

NIMBARA_TEST_MAIN(TestDisplaySockets)
#include "test_display_sockets.moc"
