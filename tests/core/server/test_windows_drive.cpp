/*
 * Tests how drives and their free space are found: parsing one line of quoted, comma-separated
 * fields, the embedded server's local root, a Windows server probed letter by letter, and a real
 * remote server. The Windows case needs no server, because two static hooks replace the platform
 * answer and the disk usage query. The coroutine calls are driven to their end with
 * QCoro::waitFor, so the checks see a finished list.
 */
#include "core/server/connection_controller.h"
#include "core/server/windows_drive.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QtTest>

class TestWindowsDrive : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this after each test function and data row, failed ones too. The hooks are
    // static, so one left set would answer for the next function, and its lambda may refer to
    // locals that are gone.
    void cleanup() {
        WindowsDrive::setDiskUsageQuery({});
        WindowsDrive::setServerIsWindows({});
    }

    void parse_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<qint64>("free"); // -1: none
        QTest::newRow("drive") << "\"C:\",\"1234\",\"5678\""
                               << "C:" << qint64(1234);
        QTest::newRow("empty optical drive") << "\"D:\",\"\",\"\""
                                             << "D:" << qint64(-1);
        // With only two fields the line is rejected as a whole: even the letter E: stays empty,
        // while a full line with an unreadable number keeps its letter.
        QTest::newRow("too few fields") << "\"E:\",\"1\""
                                        << "" << qint64(-1);
        QTest::newRow("free not a number") << "\"F:\",\"n/a\",\"1\""
                                           << "F:" << qint64(-1);
    }

    void parse() {
        QFETCH(QString, line);
        QFETCH(QString, letter);
        QFETCH(qint64, free);
        const WindowsDrive drive = WindowsDrive::parse(line);
        QCOMPARE(drive.driveLetter, letter);
        QCOMPARE(drive.availableBytes.value_or(-1), free);
    }

    void embeddedServerGivesTheLocalRoot() {
        const QList<WindowsDrive> drives = QCoro::waitFor(WindowsDrive::getDrives(true));
        QCOMPARE(drives.size(), 1);
        QCOMPARE(drives.first().driveLetter, QStringLiteral("/"));
        QVERIFY(drives.first().availableBytes.value_or(-1) >= 0);
        QCOMPARE(WindowsDrive::mountedFilesystems().first().driveLetter, QStringLiteral("/"));
    }

    void windowsServerIsAskedLetterByLetter() {
        QStringList asked;
        WindowsDrive::setServerIsWindows([] { return true; });
        WindowsDrive::setDiskUsageQuery([&](QString dir) -> QCoro::Task<std::optional<qint64>> {
            asked.append(dir);
            if (dir == QLatin1String("C:"))
                co_return 100;
            // Zero bytes free is still an answer, so E: must be listed; only std::nullopt drops a
            // letter.
            if (dir == QLatin1String("E:"))
                co_return 0;
            co_return std::nullopt;
        });
        const QList<WindowsDrive> drives = QCoro::waitFor(WindowsDrive::getDrives(false));
        QCOMPARE(asked.size(), 26);
        QCOMPARE(asked.first(), QStringLiteral("A:"));
        QCOMPARE(asked.last(), QStringLiteral("Z:"));
        QCOMPARE(drives, (QList<WindowsDrive>{{"C:", 100}, {"E:", 0}}));
    }

    // rclone 1.60 has no core/du: a remote non-Windows server gives its root without free space.
    void serverWithoutDiskUsageGivesRootWithoutFreeSpace() {
        nimbara::test::RcloneServer rclone;
        QVERIFY(rclone.start());
        auto *connections = ConnectionController::instance();
        connections->setSelectedConnection(
            ConnectionInfo(false, false, QStringLiteral("Remote"), rclone.url(), rclone.user(),
                           rclone.password(), true, QStringLiteral("linux")));
        const QList<WindowsDrive> drives = QCoro::waitFor(WindowsDrive::getDrives(false));
        QCOMPARE(drives.size(), 1);
        QCOMPARE(drives.first().driveLetter, QStringLiteral("/"));
        QVERIFY(!drives.first().availableBytes);
        // cleanup() resets only the hooks, so the selected connection is cleared here, before its
        // server stops.
        connections->setSelectedConnection(std::nullopt);
        rclone.stop();
    }
};

NIMBARA_TEST_MAIN(TestWindowsDrive)
#include "test_windows_drive.moc"
