/*
 * Runs dry runs of jobs against a live rclone server and checks both the report and the disk, then
 * checks the parsing and formatting helpers on hand-written text. One server and one source folder
 * of three small files are set up before the tests and shared by them, so a test must leave that
 * folder as it is. The live tests build a job in memory, run it to the end and read the report's
 * flags, results and setups. Each uses destination names of its own, so what one test finds on
 * disk does not depend on another.
 */
#include "core/db/job.h"
#include "core/jobs/job_dry_run.h"
#include "core/jobs/job_options.h"
#include "core/rc/app_context.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include "core/db/db_test_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace dbtest;
using nimbara::test::RcloneServer;

namespace {

// Builds a job in memory without inserting it in the database. The remotes are fixed to `src` and
// `dst`, so a test for `out` sees the destination as `dst:out`. The default options are made
// afresh on each call.
Job dryRunJob(qint64 type, const QString &srcPath, const QString &dstPath,
              const QString &configJson = JobOptions::newJob().toJsonText()) {
    Job job;
    job.title = QStringLiteral("Dry ") + srcPath;
    job.type = type;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = srcPath;
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = dstPath;
    job.configJson = configJson;
    return job;
}

// One line of JSON statistics as the parser under test receives it. `arg` fills the
// lowest-numbered marker left, not the first in the text, so the order is %1 to %4 although %4
// stands first: statsLine(3, 4, 1.5) gives bytes 0, transfers 3, totalTransfers 4 and elapsedTime
// 1.5. The counts of deletes, folders and checks are constants.
QString statsLine(int transfers, int totalTransfers, double elapsed, qint64 bytes = 0) {
    return QStringLiteral(
               "{\"level\":\"notice\",\"msg\":\"stats\",\"stats\":{\"bytes\":%4,\"transfers\":%1,"
               "\"totalTransfers\":%2,\"deletes\":1,\"deletedDirs\":2,\"totalChecks\":5,"
               "\"elapsedTime\":%3}}")
        .arg(transfers)
        .arg(totalTransfers)
        .arg(elapsed)
        .arg(bytes);
}

} // namespace

// Dry runs of saved jobs against a real rclone: what would be copied is listed and nothing
// changes; every failure shows as an error, never as an empty success.
class TestJobDryRun : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;

    // Waits for the whole run and returns its report. The default cancel flag is a new object for
    // each call, so a cancelled test cannot stop a later one. No application context is passed;
    // failuresAreErrors calls JobDryRun directly because it needs one.
    DryRunReport runAll(const Job &job, const QList<Job> &children = {},
                        std::shared_ptr<DryRunCancel> cancel = std::make_shared<DryRunCancel>()) {
        return wait(JobDryRun::runAll(job, children, false, cancel, nullptr, std::nullopt));
    }

    // Joins the spans and drops their styling, so that a phrase split over two spans can still be
    // found with `contains`.
    static QString spansText(const QList<AnsiTextSpan> &spans) {
        QString text;
        for (const AnsiTextSpan &span : spans)
            text += span.text;
        return text;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_rclone.start());
        m_rclone.useForRequests();
        // core/command starts an rclone of its own: it reads the default configuration file.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/rclone/rclone.conf");
        // QFile::copy neither creates folders nor overwrites a file: without the folder, or with
        // an old configuration left in place, the copy below would return false and fail the
        // setup.
        QDir().mkpath(QFileInfo(config).path());
        QFile::remove(config);
        QVERIFY(QFile::copy(m_rclone.configPath(), config));
        // Each file holds its own name after `content of `. The names are equally long, so every
        // file has 11 + 5 = 16 bytes, which the byte count in the copy test relies on.
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            RcloneServer::writeFile(m_rclone.srcDir() + QStringLiteral("/three/") +
                                        QString::fromLatin1(name),
                                    QByteArray("content of ") + name);
    }

    void cleanupTestCase() { m_rclone.stop(); }

    void copyListsTheFilesAndLeavesTheDestinationEmpty() {
        const DryRunReport report =
            runAll(dryRunJob(9, QStringLiteral("three"), QStringLiteral("out")));
        QVERIFY2(!report.failed, qPrintable(spansText(report.errorSpans)));
        // A failed comparison returns from the test, so `first()` below is not reached with an
        // empty list.
        QCOMPARE(report.results.size(), 1);
        const DryRunResult &result = report.results.first();
        QVERIFY(!result.error);
        QCOMPARE(result.transfers, 3);
        QCOMPARE(result.totalFiles, 3);
        // 3 files of 16 bytes: 48 bytes that would be copied, though none are.
        QCOMPARE(result.bytes, qint64(3 * QByteArray("content of a.txt").size()));
        const QString details = result.logDetails.join(QLatin1Char('\n'));
        for (const char *name : {"a.txt", "b.txt", "c.txt"})
            QVERIFY2(details.contains(QLatin1String(name)), qPrintable(details));
        QCOMPARE(report.setups.first().dstFs, QStringLiteral("dst:out"));
        // `entryList` is also empty for a folder that does not exist, so this holds whether or not
        // the dry run left an empty `out` behind.
        QVERIFY(QDir(m_rclone.dstDir() + QStringLiteral("/out"))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // The job's own destination comes first and the children follow in list order, also when their
    // types differ. Each destination has its own setup and its own result.
    void everyDestinationInOrder() {
        const Job job = dryRunJob(7, QStringLiteral("three"), QStringLiteral("first"));
        const QList<Job> children{dryRunJob(7, QStringLiteral("three"), QStringLiteral("second")),
                                  dryRunJob(9, QStringLiteral("three"), QStringLiteral("third"))};
        const DryRunReport report = runAll(job, children);
        QVERIFY2(!report.failed, qPrintable(spansText(report.errorSpans)));
        QCOMPARE(report.results.size(), 3);
        QStringList destinations;
        for (const DryRunSetup &setup : report.setups)
            destinations.append(setup.dstFs);
        QCOMPARE(destinations, (QStringList{"dst:first", "dst:second", "dst:third"}));
        for (const DryRunResult &result : report.results)
            QCOMPARE(result.transfers, 3);
        QVERIFY(!QDir(m_rclone.dstDir() + QStringLiteral("/first")).exists());
    }

    // A failed run is shown with its reason; later destinations are not tried.
    void failuresAreErrors_data() {
        // QTest checks the type of each value against its column, so the job types in the rows
        // need the qint64 cast; a plain int would not match.
        QTest::addColumn<qint64>("type");
        QTest::addColumn<QString>("srcPath");
        QTest::addColumn<QString>("configJson");
        QTest::addColumn<QString>("says");
        QTest::newRow("missing source")
            << qint64(9) << "does-not-exist" << JobOptions::newJob().toJsonText()
            << "directory not found";
        QTest::newRow("two-way, default options")
            << qint64(8) << "three" << JobOptions::newJob().toJsonText() << "Error";
        // The transfer count is a word instead of a number, and the error has to name the
        // offending key.
        QTest::newRow("unreadable options")
            << qint64(7) << "three" << QStringLiteral("{\"transfers\":\"many\"}") << "transfers";
        QTest::newRow("age limit rclone would not take")
            << qint64(7) << "three"
            << QStringLiteral("{\"maxAge\":\"2y30d\",\"maxAgeEnabled\":true}") << "age limit";
    }

    // The failing job is given a child that could run by itself, so an empty result list shows
    // that the run stopped at the first failure. The expected text is matched without regard to
    // case, because part of it is rclone's wording.
    void failuresAreErrors() {
        QFETCH(qint64, type);
        QFETCH(QString, srcPath);
        QFETCH(QString, configJson);
        QFETCH(QString, says);
        const Job job = dryRunJob(type, srcPath, QStringLiteral("failed"), configJson);
        // Through the program's own context: the failure is in the call log, and the dry run's
        // notice is the one report (no network-error dialog beside it).
        QSignalSpy networkErrors(AppContext::instance(), &AppContext::networkErrorDialogRequested);
        // The spy only counts signals emitted after it was made, so it has to exist before this
        // run starts.
        const DryRunReport report = wait(JobDryRun::runAll(
            job, {dryRunJob(9, QStringLiteral("three"), QStringLiteral("never"))}, false,
            std::make_shared<DryRunCancel>(), AppContext::instance(), std::nullopt));
        QVERIFY(report.failed);
        QVERIFY(report.results.isEmpty());
        const QString text = spansText(report.errorSpans);
        QVERIFY2(text.contains(says, Qt::CaseInsensitive), qPrintable(text));
        // It names what failed.
        QVERIFY2(text.contains(QStringLiteral("dst:failed")), qPrintable(text));
        QCOMPARE(networkErrors.count(), 0);
        QVERIFY(!QDir(m_rclone.dstDir() + QStringLiteral("/never")).exists());
    }

    // A bisync flag 1.60 lacks is not sent, so a resync dry run of a two-way job runs.
    void twoWayWithResyncRuns() {
        JobOptions options = JobOptions::newJob();
        options.resyncEnabled = true;
        // Both version checks below depend on this option: with it off there would be no flag to
        // leave out for v1.60.1 or to keep for v1.66.0.
        options.createEmptyDir = true;
        const Job job =
            dryRunJob(8, QStringLiteral("three"), QStringLiteral("both"), options.toJsonText());
        const DryRunSetup setup = DryRunSetup::prepare(job);
        QVERIFY(!setup.commandRun(QString(), QStringLiteral("v1.60.1")).createEmptySrcDirs);
        QVERIFY(setup.commandRun(QString(), QStringLiteral("v1.66.0")).createEmptySrcDirs);
        // Both sides of a two-way sync must exist.
        QVERIFY(QDir().mkpath(m_rclone.dstDir() + QStringLiteral("/both")));
        const DryRunReport report = runAll(job);
        QVERIFY2(!report.failed, qPrintable(spansText(report.errorSpans)));
        QCOMPARE(report.results.size(), 1);
        // Only files directly in the folder count here: the folder itself was made by the test,
        // and the three source files must not have arrived in it.
        QVERIFY(!QDir(m_rclone.dstDir() + QStringLiteral("/both")).exists() ||
                QDir(m_rclone.dstDir() + QStringLiteral("/both"))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    void cancelBeforeStartRunsNothing() {
        auto cancel = std::make_shared<DryRunCancel>();
        // The flag is shared with the run through the pointer and is set before the run begins.
        // The report must then say cancelled and not failed, with no result for the destination.
        cancel->cancelled = true;
        const DryRunReport report =
            runAll(dryRunJob(9, QStringLiteral("three"), QStringLiteral("x")), {}, cancel);
        QVERIFY(report.cancelled);
        QVERIFY(!report.failed);
        QVERIFY(report.results.isEmpty());
    }

    // Keys the record lacks take the run's defaults: the dry run asks what the run will ask.
    void setupDefaults() {
        const DryRunSetup bare = DryRunSetup::prepare(
            dryRunJob(7, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("{}")));
        QCOMPARE(bare.retries, 3);
        QCOMPARE(bare.multiThreadStreams, 0);
        QCOMPARE(bare.transfers, 4);
        QCOMPARE(bare.checkers, 8);
        QVERIFY(!bare.createEmptyDir);
        QVERIFY(bare.excludeRules.isEmpty());
        const QStringList args = JobCommand::arguments(bare.commandRun(QString(), QString()));
        QVERIFY(args.contains(QStringLiteral("--dry-run")));
        QVERIFY(args.contains(QStringLiteral("--retries=3")));
        // The list's `contains` compares whole arguments. The next check joins them first, so that
        // it also finds an `--exclude` with a value attached.
        QVERIFY(!args.contains(QStringLiteral("--create-empty-src-dirs")));
        QVERIFY(!args.join(QLatin1Char(' ')).contains(QStringLiteral("--exclude")));
    }

    // Each row is raw rclone output with the error flag and the two summary lines expected from
    // it. Shares have one decimal and times two.
    void collect_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QString>("shareLine");
        QTest::addColumn<QString>("elapsedLine");
        QTest::newRow("three of four")
            << statsLine(3, 4, 1.5) << false << "3/4(75.0%) files will be transferred"
            << "Elapsed Time: 1.50";
        // The total is zero, so the share must come out as 0.0% and not as the result of a
        // division by zero.
        QTest::newRow("nothing to do")
            << statsLine(0, 0, 0) << false << "0/0(0.0%) files will be transferred"
            << "Elapsed Time: 0.00";
        // The statistics are running totals, so the later line replaces the earlier: 2 of 8 is
        // 25.0%, where adding them up would give 3 of 17.
        QTest::newRow("last stats win") << statsLine(1, 9, 0.25) + "\n" + statsLine(2, 8, 2)
                                        << false << "2/8(25.0%) files will be transferred"
                                        << "Elapsed Time: 2.00";
        // The message contains `}{`, so output cut at braces would break this entry; it has to be
        // read line by line. A notice does not set the error flag.
        QTest::newRow("braces in a message stay on their line")
            << QStringLiteral(
                   "{\"level\":\"notice\",\"msg\":\"odd {name} }{\",\"object\":\"x{.txt\"}") +
                   "\n" + statsLine(1, 1, 1)
            << false << "1/1(100.0%) files will be transferred"
            << "Elapsed Time: 1.00";
        // An error entry marks the result as failed, yet the statistics after it are still read.
        QTest::newRow("error level")
            << QStringLiteral("{\"level\":\"error\",\"msg\":\"boom\",\"object\":\"a.txt\"}") +
                   "\n" + statsLine(0, 1, 1)
            << true << "0/1(0.0%) files will be transferred"
            << "Elapsed Time: 1.00";
        // A line that is not JSON counts as an error and does not stop the reading of the lines
        // after it.
        QTest::newRow("not JSON") << QStringLiteral("panic: something\n") + statsLine(1, 1, 1)
                                  << true << "1/1(100.0%) files will be transferred"
                                  << "Elapsed Time: 1.00";
    }

    void collect() {
        QFETCH(QString, output);
        QFETCH(bool, error);
        QFETCH(QString, shareLine);
        QFETCH(QString, elapsedLine);
        const DryRunResult result = DryRunResult::collect(output, false);
        QCOMPARE(result.error, error);
        const QStringList lines = result.summaryLines(QStringLiteral("dst:out"));
        // `value` gives an empty string past the end of the list, so a summary that is too short
        // fails the comparison instead of stopping the program.
        QCOMPARE(lines.value(0), QStringLiteral("On the 'dst:out'"));
        QCOMPARE(lines.value(3), shareLine);
        QCOMPARE(lines.value(4), elapsedLine);
    }

    // Seven pieces of log give five rows. The pieces with only blanks, breaks or a lone colon give
    // none, the piece with `b.txt` and `c.txt` gives two, and the other three give one each. Later
    // colons stay in the message, as in `Skipped copy: as --dry-run is set`.
    void detailsSplitAtTheFirstColon() {
        const QStringList logDetails{
            QStringLiteral("dir/a.txt:Skipped copy: as --dry-run is set"), QStringLiteral("\n"),
            QStringLiteral(":no object here"), QStringLiteral(" \n "),
            QStringLiteral("\nb.txt:one\nc.txt:two\n"),
            // The statistics have no object and start on a new line.
            QStringLiteral(":\nTransferred: 0 B\n"), QStringLiteral(" : ")};
        const QList<DryRunDetail> details = dryRunDetails(logDetails, false);
        QCOMPARE(details.size(), 5);
        QCOMPARE(details.at(0), (DryRunDetail{"dir/a.txt", "Skipped copy: as --dry-run is set"}));
        QCOMPARE(details.at(1), (DryRunDetail{"", "no object here"}));
        // Several lines in one piece of the log are several rows; the breaks are none.
        QCOMPARE(details.at(2), (DryRunDetail{"b.txt", "one"}));
        QCOMPARE(details.at(3), (DryRunDetail{"c.txt", "two"}));
        // The colon alone on the first line of this piece gives no row. The next line is split at
        // its own colon, so `Transferred` takes the object's place and the blank before `0 B` is
        // kept.
        QCOMPARE(details.at(4), (DryRunDetail{"Transferred", " 0 B"}));
    }
};

NIMBARA_TEST_MAIN(TestJobDryRun)
#include "test_job_dry_run.moc"
