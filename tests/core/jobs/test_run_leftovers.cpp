/*
 * Checks two functions of RunLeftovers with rows of data: nanosOf, which turns a time text into
 * nanoseconds since the epoch, and writtenBy, which lists files of a job group under a given root.
 * The second test feeds the group in two steps, a stats update showing a file in progress and then
 * a report of the same name, and asks writtenBy after each.
 */
#include "core/jobs/run_leftovers.h"
#include "core/model/job_group_info.h"
#include "core/model/stats_item.h"
#include "support/isolated_environment.h"

#include <QDateTime>
#include <QTest>

// What a failed run looks at: the files its group saw being written and never saw whole, and
// the times rclone gives, read to the nanosecond.
class TestRunLeftovers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rcloneTimes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("nanos"); // -1: not a time
        // Whole seconds scaled to nanoseconds, about 1.77e18, which fits a qint64 but is too fine
        // for a double, so the rows add their fractions as integers.
        const qint64 second =
            QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05Z"), Qt::ISODate)
                .toSecsSinceEpoch() *
            1'000'000'000;
        QTest::newRow("nanoseconds") << "2026-01-02T03:04:05.123456789Z" << second + 123456789;
        // The digits are a decimal fraction: .5 is 500,000,000 ns, not 5.
        QTest::newRow("fewer digits") << "2026-01-02T03:04:05.5Z" << second + 500000000;
        QTest::newRow("whole second") << "2026-01-02T03:04:05Z" << second;
        // 04:04:05 at +01:00 is 03:04:05 UTC, so only the one nanosecond is added.
        QTest::newRow("offset") << "2026-01-02T04:04:05.000000001+01:00" << second + 1;
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("not a time") << "yesterday" << qint64(-1);
    }

    void rcloneTimes() {
        QFETCH(QString, text);
        QFETCH(qint64, nanos);
        const std::optional<qint64> read = RunLeftovers::nanosOf(text);
        QCOMPARE(read.value_or(-1), nanos);
    }

    void filesSeenWrittenAndNotWhole_data() {
        // A report of one file after it was seen in progress.
        QTest::addColumn<QString>("error");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("unsettled");
        QTest::newRow("whole") << "" << qint64(100) << false << false;
        QTest::newRow("failed") << "disk full" << qint64(40) << false << true;
        // 40 of 100 bytes and no error text: the byte count alone keeps the file listed.
        QTest::newRow("short without an error") << "" << qint64(40) << false << true;
        // A check of the name wrote nothing and says nothing of the transfer.
        QTest::newRow("a check") << "" << qint64(0) << true << true;
    }

    void filesSeenWrittenAndNotWhole() {
        QFETCH(QString, error);
        QFETCH(qint64, bytes);
        QFETCH(bool, checked);
        QFETCH(bool, unsettled);
        JobGroupInfo group(QStringLiteral("job/1"), QStringLiteral("src:"), QString(),
                           QStringLiteral("dst:"), QString(), JobGroupType::sync,
                           QDateTime::currentDateTime(), true);
        StatsItem stats;
        TransferringItem writing;
        writing.name = QStringLiteral("sub/a.bin");
        writing.size = 100;
        writing.bytes = 10;
        stats.transferring = QList<TransferringItem>{writing};
        group.updateStats(stats);
        // The file must be listed while in progress; without this check the row expecting an empty
        // list would pass even if the stats update were ignored.
        QCOMPARE(RunLeftovers::writtenBy(group, QStringLiteral("into")).size(), 1);

        TransferredItem report;
        report.name = writing.name;
        report.size = 100;
        report.bytes = bytes;
        report.error = error;
        report.checked = checked;
        group.putTransferred(report);
        const QList<RunLeftovers::Written> written =
            RunLeftovers::writtenBy(group, QStringLiteral("into"));
        QCOMPARE(written.size(), unsettled ? 1 : 0);
        if (unsettled) {
            QCOMPARE(written.first().path, QStringLiteral("into/sub/a.bin"));
            // The full size is expected, not the 10 or 40 bytes seen so far.
            QCOMPARE(written.first().size, qint64(100));
        }
    }
};

NIMBARA_TEST_MAIN(TestRunLeftovers)
#include "test_run_leftovers.moc"
