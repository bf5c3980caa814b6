/*
 * Runs the built program in one desktop session and compares three views of each job: the row it
 * shows, the files on disk and the record in the database. initTestCase lays out two local trees
 * as the remotes left and right, stores the settings and one saved job, and only then launches the
 * program. The tests share that session and run in declaration order, with left in panel 0 and
 * right in panel 1. Each one starts a job through the interface, polls until its effects appear,
 * and then compares exact figures.
 */
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "core/settings/settings_store.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace nimbara::test;

namespace {

// These index the texts of a probed row in the transfers table. Column 0 is not read, so inserting
// or moving a column in the table means changing the numbers here.
constexpr int kJobColumn = 1;
constexpr int kSourceColumn = 2;
constexpr int kDestinationColumn = 3;
constexpr int kStatusColumn = 4;
constexpr int kProgressColumn = 5;

// A table row reduced to its displayed texts. shownJobs fills it by position, so the order of the
// fields has to match the order of the columns read there.
struct ShownJob {
    QString job;
    QString source;
    QString destination;
    QString status;
    QString progress;
};

} // namespace

// The built program at 1024x768, in German and dark after a live switch: a folder moved to
// another remote (rclone renames it in one step and counts nothing), a delete of three files and
// the copy of an empty folder. Each row reads what the job did, and the database holds the same
// figures. A saved copy's run history reads what the run moves while it runs.
class TestTransferRowFigures : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    // Holds both remote trees. cleanupTestCase terminates the program before this directory is
    // destroyed with the test object, so the trees outlive the jobs that use them.
    QTemporaryDir m_trees;
    // Id of the saved copy, 0 until initTestCase has inserted it. The last test looks up the job's
    // runs with it.
    qint64 m_slowJob = 0;

    // With no name this gives the root of the tree, which is what the rclone configuration
    // receives.
    QString left(const QString &name = {}) const { return m_trees.filePath("left/" + name); }
    QString right(const QString &name = {}) const { return m_trees.filePath("right/" + name); }

    bool waitWhileAlive(const std::function<bool()> &condition, int timeoutMs) {
        return m_session.waitWhileRunning(condition, timeoutMs);
    }

    // A missing table gives an empty list, the same as a table without jobs, so callers simply
    // poll again. Rows with no text in the job column are left out, and value() yields an empty
    // string for a row that has too few cells.
    QList<ShownJob> shownJobs() {
        QList<ShownJob> jobs;
        const std::optional<ProbeWidget> table = m_session.named(QStringLiteral("transfersTable"));
        if (!table)
            return jobs;
        for (const ProbeRow &row : m_session.rows(*table))
            if (!row.texts.value(kJobColumn).isEmpty())
                jobs.append({row.texts.value(kJobColumn), row.texts.value(kSourceColumn),
                             row.texts.value(kDestinationColumn), row.texts.value(kStatusColumn),
                             row.texts.value(kProgressColumn)});
        return jobs;
    }

    // The finished row of that type whose source is `source`.
    std::optional<ShownJob> finishedRow(const QString &type, const QString &source) {
        // The result of the wait is dropped because an empty optional already tells the caller
        // that time ran out. The type is matched as a prefix but the source must be equal, so
        // left:fold does not match a row for a path below it.
        std::optional<ShownJob> found;
        (void)waitWhileAlive(
            [&] {
                for (const ShownJob &job : shownJobs())
                    if (job.job.startsWith(type) && job.source == source &&
                        job.status == QStringLiteral("Success")) {
                        found = job;
                        return true;
                    }
                return false;
            },
            45000);
        return found;
    }

    // Text for failure messages, one line per job. The progress cell can span several lines, so
    // its line breaks become bars to keep each job on its own line.
    static QString describe(const QList<ShownJob> &jobs) {
        QStringList lines;
        for (const ShownJob &job : jobs)
            lines.append(QStringList{job.job, job.source, job.destination, job.status,
                                     QString(job.progress).replace(QLatin1Char('\n'), " | ")}
                             .join(QStringLiteral(" ; ")));
        return lines.join(QLatin1Char('\n'));
    }

    // The stored group of the finished job of that type and source.
    static std::optional<DbJobGroupInfo> stored(const QString &type, const QString &source) {
        // The source is compared in the same remote:path form that the table shows, for example
        // left:fold. The groups are read anew on each call, so a poll sees records written since
        // the last one.
        for (const DbJobGroupInfo &group : awaitTask(DbJobGroupInfo::getAll()))
            if (group.jobGroupType.valueOr(QString()) == type &&
                group.srcRemote.valueOr(QString()) == source)
                return group;
        return std::nullopt;
    }

private Q_SLOTS:
    void initTestCase() {
        // A skip in initTestCase makes Qt Test skip the test functions too, so a machine without a
        // usable display reports skips and not failures.
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // One file lies directly in the folder and one a level deeper. A count that missed the
        // subfolder would give 1 file and 1500000 bytes where 2 files and 2500000 bytes are
        // expected.
        RcloneServer::writeFile(left("fold/f1.bin"), QByteArray(1500000, 'a'));
        RcloneServer::writeFile(left("fold/sub/f2.bin"), QByteArray(1000000, 'b'));
        // keep.txt is never deleted. It shows that the delete took only the chosen files, and its
        // row proves that a list is filled when another name is absent from it.
        for (const char *name : {"a.txt", "b.txt", "c.txt", "keep.txt"})
            RcloneServer::writeFile(left(QString::fromLatin1(name)), "x");
        QVERIFY(QDir().mkpath(left("empty dir")));
        RcloneServer::writeFile(right("stay.txt"), "stays");
        RcloneServer::writeFile(left("slow/big.bin"), QByteArray(12 * 1024 * 1024, 'z'));
        DesktopSession::writeRcloneConfig({{"left", left()}, {"right", right()}});
        {
            // Only the saved copy moves bytes through rclone: the folder moves by a rename.
            SettingsStore store(DesktopSession::settingsPath());
            // The limit is 512 KiB per second, so the 12 MiB file takes about 24 seconds. That
            // leaves time to reopen the job manager and watch the run, and still fits the 60
            // second wait for its end.
            store.setString(QStringLiteral("zeltra.rcloneGlobalFlags"),
                            QStringLiteral("--bwlimit=512k"));
            store.sync();
        }
        Job job;
        job.title = QStringLiteral("Slow copy");
        job.type = 9;
        job.srcRemote = QStringLiteral("left");
        job.srcPath = QStringLiteral("slow");
        job.dstRemote = QStringLiteral("right");
        job.dstPath = QStringLiteral("slow");
        job.configJson = JobOptions::newJob().toJsonText();
        job.anotherAddTargetList = QStringLiteral("[]");
        job.isChildJob = QStringLiteral("false");
        job.created = QStringLiteral("2024-01-01 00:00:00");
        // created was set on the line above, so both value() calls have something to unwrap. Keep
        // the two assignments in this order.
        job.lastUpdated = job.created.value().value();
        job.connectionName = ConnectionInfo::kInternalDisplayName;
        m_slowJob = awaitTask(Job::insert(job));
        QVERIFY(m_slowJob > 0);
        // The insert has been awaited and this process closes its database before the program
        // starts, so the saved job is already there when the program first reads it.
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(m_session.named(QStringLiteral("noJobs")), 30000);
        // right is opened first and left is then opened into panel 0, which leaves right in panel
        // 1. The tests address the panels by these indexes, so swapping the two steps would turn
        // the copies around.
        if (!QTest::qWaitFor([&] { return m_session.openRemoteFromCard(QStringLiteral("right")); },
                             30000))
            QFAIL("the remote cards were not shown");
        QVERIFY2(
            m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("fold"), 120000),
            qPrintable(m_session.lastError()));
        // Waiting for a file that exists only in right confirms that panel 1 holds that remote.
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("stay.txt")));
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    // rclone moves the folder by renaming it and counts nothing: the row says what it carried.
    void aMovedFolderReadsWhatItCarried() {
        // The final argument makes this a move. The empty folder test leaves it out and its row
        // reads Copy.
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("fold")}, true),
                 qPrintable(m_session.lastError()));
        // Looks at the disk first: the deeper file must have its full size at the target and the
        // source folder must be gone.
        QVERIFY(waitWhileAlive(
            [&] {
                return QFileInfo(right("fold/sub/f2.bin")).size() == 1000000 &&
                       !QFileInfo::exists(left("fold"));
            },
            45000));
        const std::optional<ShownJob> row = finishedRow(QStringLiteral("Move"), "left:fold");
        QVERIFY2(row, qPrintable(describe(shownJobs())));
        // Success alone is not enough, since the figures may reach the row later than the status.
        // The row is read again until it shows 2 of 2 files and a size other than 0 B.
        QVERIFY2(waitWhileAlive(
                     [&] {
                         const auto now = finishedRow(QStringLiteral("Move"), "left:fold");
                         return now && now->progress.contains(QStringLiteral("~2/2")) &&
                                !now->progress.startsWith(QStringLiteral("0 B"));
                     },
                     30000),
                 qPrintable(describe(shownJobs())));
        // Both lists show where the folder is now.
        QVERIFY(waitWhileAlive(
            [&] {
                // The row for keep.txt must be present along with the absence of fold, otherwise a
                // list that is still loading would pass as one the folder has left.
                const auto from = m_session.panelList(0);
                const auto to = m_session.panelList(1);
                return from && to && m_session.row(*from, QStringLiteral("keep.txt")) &&
                       !m_session.row(*from, QStringLiteral("fold")) &&
                       m_session.row(*to, QStringLiteral("fold"));
            },
            45000));
        m_session.screenshot(QStringLiteral("transfer-row-figures-move-german-dark"));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive([&] { return (group = stored("Move", "left:fold")).has_value(); },
                               30000));
        // Only files count, not the two folders: f1.bin and f2.bin make 2, and 1500000 + 1000000
        // bytes make 2500000. A missing value reads as 0 and fails the comparison.
        QCOMPARE(group->transfers.valueOr(0), qint64(2));
        QCOMPARE(group->bytes.valueOr(0), qint64(2500000));
    }

    // Three files deleted together: three counted, and the row does not call them a folder.
    void aDeleteOfFilesCountsThem() {
        QVERIFY2(m_session.deleteByMenu(0, {QStringLiteral("a.txt"), QStringLiteral("b.txt"),
                                            QStringLiteral("c.txt")}),
                 qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive(
            [&] {
                return !QFileInfo::exists(left("a.txt")) && !QFileInfo::exists(left("b.txt")) &&
                       !QFileInfo::exists(left("c.txt"));
            },
            45000));
        QVERIFY(QFileInfo::exists(left("keep.txt")));
        QVERIFY2(waitWhileAlive(
                     [&] {
                         // The tilde is part of the match, so a count such as ~13 would not pass
                         // as ~3.
                         for (const ShownJob &job : shownJobs())
                             if (job.job.startsWith(QStringLiteral("Delete")) &&
                                 job.status == QStringLiteral("Success") &&
                                 job.destination == QStringLiteral("(Delete)") &&
                                 job.progress.endsWith(QStringLiteral("~3")))
                                 return true;
                         return false;
                     },
                     45000),
                 qPrintable(describe(shownJobs())));
        QVERIFY(waitWhileAlive(
            [&] {
                const auto list = m_session.panelList(0);
                return list && m_session.row(*list, QStringLiteral("keep.txt")) &&
                       !m_session.row(*list, QStringLiteral("a.txt")) &&
                       !m_session.row(*list, QStringLiteral("c.txt"));
            },
            45000));
        m_session.screenshot(QStringLiteral("transfer-row-figures-delete-german-dark"));
        std::optional<DbJobGroupInfo> group;
        // The files lie in the root of the remote, so the stored source is left: with no path
        // behind it.
        QVERIFY(
            waitWhileAlive([&] { return (group = stored("Delete", "left:")).has_value(); }, 30000));
        QCOMPARE(group->transfers.valueOr(0), qint64(3));
    }

    // An empty folder copied: its source is the folder, named once.
    void aCopiedEmptyFolderNamesItsSource() {
        QVERIFY2(m_session.pasteAcross(0, {QStringLiteral("empty dir")}),
                 qPrintable(m_session.lastError()));
        QVERIFY(waitWhileAlive([&] { return QFileInfo(right("empty dir")).isDir(); }, 45000));
        // The source has to be equal to left:empty dir, so a text that repeated the folder name,
        // such as left:empty dir/empty dir, would not be found.
        const std::optional<ShownJob> row = finishedRow(QStringLiteral("Copy"), "left:empty dir");
        QVERIFY2(row, qPrintable(describe(shownJobs())));
        QVERIFY(m_session.shownRowIn(1, QStringLiteral("empty dir")));
        m_session.screenshot(QStringLiteral("transfer-row-figures-empty-copy-german-dark"));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(waitWhileAlive(
            [&] { return (group = stored("Copy", "left:empty dir")).has_value(); }, 30000));
    }

    // A saved copy run from the job manager: while it runs, its history row reads the bytes and
    // files it has moved, and once it ended the stored row holds them.
    void aRunningRunReadsWhatItMoves() {
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonJobManager"), 20000));
        std::optional<ProbeRow> job;
        // A failing QVERIFY returns from the function at once. The guard takes its screenshot on
        // every way out, so a failed wait still leaves a picture of the last state.
        const auto shot = qScopeGuard(
            [&] { m_session.screenshot(QStringLiteral("transfer-row-figures-history-last")); });
        QVERIFY(waitWhileAlive(
            [&] {
                const auto table = m_session.named(QStringLiteral("jobTable"));
                // The assignment inside the condition keeps the row that ended the wait, so job
                // holds a value once the QVERIFY has passed.
                return table && (job = m_session.row(*table, QStringLiteral("Slow copy")));
            },
            30000));
        // If the row has no cell 2, the rectangle of the whole row is used and the click lands in
        // its middle.
        QVERIFY(m_session.click(job->cells.value(2, job->rect).center()));
        QVERIFY(m_session.clickNamed(QStringLiteral("jobManagerRun"), 20000));
        QVERIFY(waitWhileAlive(
            [&] {
                // The job was newly inserted, so its history must hold exactly one run. Waiting
                // for it in the database confirms that the run has begun before the manager is
                // opened again.
                const QList<History> runs = awaitTask(History::getHistoryOfJob(m_slowJob));
                return runs.size() == 1 &&
                       runs.first().status.valueOr(QString()) == QLatin1String("running");
            },
            30000));
        // The manager closes on Run: opened again.
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonJobManager"), 20000));
        // The row is looked up afresh because the rectangles found earlier belong to the manager
        // window that has closed.
        QVERIFY(waitWhileAlive(
            [&] {
                const auto table = m_session.named(QStringLiteral("jobTable"));
                return table && (job = m_session.row(*table, QStringLiteral("Slow copy")));
            },
            30000));
        QVERIFY(m_session.click(job->cells.value(8, job->rect).center()));
        // The running row, once it shows what moved: more than nothing, files not yet all.
        QStringList seen;
        QVERIFY2(waitWhileAlive(
                     [&] {
                         const auto table = m_session.named(QStringLiteral("runHistoryTable"));
                         const QList<ProbeRow> rows =
                             table ? m_session.rows(*table) : QList<ProbeRow>();
                         // seen keeps the texts of the latest look so that a timeout can print
                         // them. Cell 3 is the status and cell 4 the amount moved, and with no
                         // rows both read as empty and the wait goes on.
                         seen = rows.isEmpty() ? QStringList() : rows.first().texts;
                         return rows.size() == 1 && seen.value(3) == QStringLiteral("running") &&
                                !seen.value(4).isEmpty() && seen.value(4) != QStringLiteral("0 B");
                     },
                     30000),
                 qPrintable(seen.join(QStringLiteral(" | "))));
        // And it grows: the shot shows a row that has been painted again since.
        const QString first = seen.value(4);
        QVERIFY2(waitWhileAlive(
                     [&] {
                         const auto table = m_session.named(QStringLiteral("runHistoryTable"));
                         const QList<ProbeRow> rows =
                             table ? m_session.rows(*table) : QList<ProbeRow>();
                         seen = rows.isEmpty() ? QStringList() : rows.first().texts;
                         return seen.value(4) != first && seen.value(4) != QStringLiteral("0 B");
                     },
                     30000),
                 qPrintable(seen.join(QStringLiteral(" | "))));
        m_session.screenshot(QStringLiteral("transfer-row-figures-history-running-german-dark"));
        QVERIFY(waitWhileAlive(
            [&] {
                const QList<History> runs = awaitTask(History::getHistoryOfJob(m_slowJob));
                return runs.size() == 1 &&
                       runs.first().status.valueOr(QString()) == QLatin1String("completed");
            },
            60000));
        // The runs in the wait above are local to its lambda, so the finished record is read
        // again. first() has an element here because that wait ended on a list of one.
        const History run = awaitTask(History::getHistoryOfJob(m_slowJob)).first();
        // The finished record must hold the exact size, 12 * 1024 * 1024 = 12582912 bytes, and one
        // file, since big.bin is all that slow contains.
        QCOMPARE(run.numBytes.valueOr(0), qint64(12 * 1024 * 1024));
        QCOMPARE(run.numFiles.valueOr(0), qint64(1));
        QCOMPARE(QFileInfo(right("slow/big.bin")).size(), qint64(12 * 1024 * 1024));
        QVERIFY(m_session.clickNamed(QStringLiteral("runHistoryClose")));
    }
};

// The class with Q_OBJECT is defined in this source file, so its moc output has to be included
// below, after the class definition.
NIMBARA_TEST_MAIN(TestTransferRowFigures)
#include "test_transfer_row_figures.moc"
