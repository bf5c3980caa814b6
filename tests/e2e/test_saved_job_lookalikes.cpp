#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/jobs/job_options.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"
#include "support/stored_jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

namespace {

const QString kComposed = QStringLiteral("caf\u00e9");
const QString kDecomposed = QStringLiteral("cafe\u0301");
constexpr int kStatusColumn = 3;
constexpr int kGroupJobColumn = 1;
constexpr int kGroupSourceColumn = 2;
constexpr int kGroupStatusColumn = 4;

} // namespace

// The built program at 1024x768, in German and dark after a live switch: a saved copy job whose
// source holds two folders whose names differ only in their Unicode form is run from the job
// manager. rclone copies one of the two and passes over the other without an error; the run is
// recorded as failed, and its history names what was left out. A job whose exclusion leaves such
// a pair out completes.
class TestSavedJobLookalikes : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    qint64 m_job = 0;
    qint64 m_filteredJob = 0;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    // Opens the run history of the saved job `title` from the job manager's History column.
    bool openHistoryOf(const QString &title) {
        if (!m_session.named(QStringLiteral("jobTable")) &&
            !m_session.clickNamed(QStringLiteral("ribbonJobManager"), 20000))
            return false;
        std::optional<ProbeRow> job;
        const bool listed = QTest::qWaitFor(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("jobTable"));
                job = table ? m_session.row(*table, title) : std::nullopt;
                return job.has_value();
            },
            20000);
        return listed && m_session.click(job->cells.value(8, job->rect).center());
    }

    // The status the transfers list's row of the run from `source` ends with; empty when it
    // showed no end.
    QString endedStatusOf(const QString &source) {
        QString status;
        m_session.waitWhileRunning(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("transfersTable"));
                if (table)
                    for (const ProbeRow &row : m_session.rows(*table))
                        if (!row.texts.value(kGroupJobColumn).isEmpty() &&
                            row.texts.value(kGroupSourceColumn) == source)
                            status = row.texts.value(kGroupStatusColumn);
                return status == QStringLiteral("Failed") || status == QStringLiteral("Success");
            },
            30000);
        return status;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        RcloneServer::writeFile(tree("left/pair/" + kComposed + "/a.txt"), "composed");
        RcloneServer::writeFile(tree("left/pair/" + kDecomposed + "/b.txt"), "decomposed");
        RcloneServer::writeFile(tree("left/pair/one.txt"), "1");
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        m_job = storeCopyJob(QStringLiteral("Twins"), QStringLiteral("pair"),
                             QStringLiteral("pair"), JobOptions::newJob().toJsonText());
        RcloneServer::writeFile(tree("left/sorted/photos/" + kComposed + "/a.txt"), "composed");
        RcloneServer::writeFile(tree("left/sorted/photos/" + kDecomposed + "/b.txt"), "decomposed");
        RcloneServer::writeFile(tree("left/sorted/one.txt"), "1");
        RcloneServer::writeFile(tree("left/sorted/notes/two.txt"), "2");
        // The user's own exclusion, as the job editor stores one.
        JobOptions withoutPhotos = JobOptions::newJob();
        withoutPhotos.excludeRules.append(QStringLiteral("photos/**"));
        withoutPhotos.excludeRulesEnabled.append(QStringLiteral("photos/**"));
        m_filteredJob = storeCopyJob(QStringLiteral("Sorted"), QStringLiteral("sorted"),
                                     QStringLiteral("sorted"), withoutPhotos.toJsonText());
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(m_session.switchLook(3, true));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void theRunIsFailedAndNamesWhatItLeftOut() {
        QVERIFY2(m_session.runJobFromManager(QStringLiteral("Twins")),
                 qPrintable(m_session.lastError()));
        QList<History> runs;
        QVERIFY(m_session.waitWhileRunning(
            [&] { return !(runs = finishedRunsOf(m_job)).isEmpty(); }, 60000));
        const QString details = runs.first().failureDetails.valueOr(QString());
        QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("error"));
        QVERIFY2(details.contains(QStringLiteral("Nicht übertragen")), qPrintable(details));
        QVERIFY2(details.contains(QStringLiteral("pair/") + kComposed + QStringLiteral("/")),
                 qPrintable(details));

        // The disk: the plain file and one of the two look-alike folders.
        QVERIFY(QFileInfo::exists(tree("right/pair/one.txt")));
        QCOMPARE(QDir(tree("right/pair")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);

        // The run's row in the transfers list and its stored group: no success either.
        const QString source = QStringLiteral("left:pair");
        QCOMPARE(endedStatusOf(source), QStringLiteral("Failed"));
        std::optional<DbJobGroupInfo> group;
        QVERIFY(m_session.waitWhileRunning(
            [&] {
                for (const DbJobGroupInfo &stored : awaitTask(DbJobGroupInfo::getAll()))
                    if (stored.srcRemote.valueOr(QString()) == source)
                        group = stored;
                return group.has_value();
            },
            30000));
        QVERIFY(group->errors.valueOr(0) > 0);

        // The job's history in the manager: the failed run's status opens what was left out.
        QVERIFY(openHistoryOf(QStringLiteral("Twins")));
        std::optional<ProbeRow> run;
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("runHistoryTable"));
                const QList<ProbeRow> rows = table ? m_session.rows(*table) : QList<ProbeRow>();
                run = rows.isEmpty() ? std::nullopt : std::optional<ProbeRow>(rows.first());
                return run.has_value();
            }(),
            20000);
        m_session.screenshot(QStringLiteral("saved-job-lookalikes-history-de-dark"));
        QVERIFY(m_session.click(run->cells.value(kStatusColumn, run->rect).center()));
        E2E_TRY_VERIFY(m_session.named(QStringLiteral("failureDetailsDialog")), 20000);
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("failureDetailsTable"));
                if (table)
                    for (const ProbeRow &row : m_session.rows(*table))
                        if (row.texts.join(QLatin1Char(' '))
                                .contains(QStringLiteral("Nicht übertragen")))
                            return true;
                return false;
            }(),
            20000);
        m_session.screenshot(QStringLiteral("saved-job-lookalikes-details-de-dark"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("failureDetailsDialog")), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("runHistoryClose"), 20000));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("runHistoryDialog")), 20000);
    }

    // The pair lies in a folder the job excludes: the run never sees it, copies the rest and
    // completes.
    void aPairTheJobExcludesIsNotNamed() {
        QVERIFY2(m_session.runJobFromManager(QStringLiteral("Sorted")),
                 qPrintable(m_session.lastError()));
        QList<History> runs;
        QVERIFY(m_session.waitWhileRunning(
            [&] { return !(runs = finishedRunsOf(m_filteredJob)).isEmpty(); }, 60000));
        QCOMPARE(runs.first().status.valueOr(QString()), QStringLiteral("completed"));
        QVERIFY2(!runs.first().failureDetails.hasValue(),
                 qPrintable(runs.first().failureDetails.valueOr(QString())));
        QCOMPARE(runs.first().numFiles.valueOr(-1), qint64(2));

        QVERIFY(QFileInfo::exists(tree("right/sorted/one.txt")));
        QVERIFY(QFileInfo::exists(tree("right/sorted/notes/two.txt")));
        QVERIFY(!QFileInfo::exists(tree("right/sorted/photos")));

        const QString source = QStringLiteral("left:sorted");
        QCOMPARE(endedStatusOf(source), QStringLiteral("Success"));

        // The job's history in the manager shows the run completed.
        QVERIFY(openHistoryOf(QStringLiteral("Sorted")));
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("runHistoryTable"));
                return table && m_session.rows(*table).size() == 1;
            }(),
            20000);
        m_session.screenshot(QStringLiteral("saved-job-lookalikes-excluded-de-dark"));
        QVERIFY(m_session.clickNamed(QStringLiteral("runHistoryClose"), 20000));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("runHistoryDialog")), 20000);
    }
};

NIMBARA_TEST_GUI_MAIN(TestSavedJobLookalikes)
#include "test_saved_job_lookalikes.moc"
