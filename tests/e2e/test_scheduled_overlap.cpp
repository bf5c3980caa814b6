#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/model/connection_info.h"
#include "core/settings/settings_store.h"
#include "support/await_task.h"
#include "support/desktop_session.h"
#include "support/file_contents.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"
#include "support/stored_jobs.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace nimbara::test;

// The built program on a fresh HOME with a job scheduled every minute whose copy lasts longer
// than a minute (rclone limited to 400 kB/s, a 30 MB file): the run of the next minute is
// skipped and says so in the history, in German after a live switch to dark; the file that
// lands is the source's, written by one run alone. A job whose five schedule fields are all
// empty (as an import can make one) never fires: the editor calls that no schedule.
class TestScheduledOverlap : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;
    qint64 m_slowJob = 0;
    qint64 m_emptyJob = 0;
    QByteArray m_source;

    QString tree(const QString &path) const { return m_trees.filePath(path); }

    static QList<History> runsOf(qint64 jobId) {
        return awaitTask(History::getHistoryOfJob(jobId));
    }

    static int countOf(const QList<History> &runs, const QString &status) {
        int count = 0;
        for (const History &run : runs)
            if (run.status.valueOr(QString()) == status)
                ++count;
        return count;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay(QSize(1024, 768)))
            QSKIP(qPrintable(m_session.lastError()));
        // Bytes that differ along the file: two writers at once would show in its hash.
        m_source.resize(30 * 1024 * 1024);
        for (qsizetype i = 0; i < m_source.size(); ++i)
            m_source[i] = char((i * 7 + i / 4093) & 0xff);
        RcloneServer::writeFile(tree("left/slow/big.bin"), m_source);
        RcloneServer::writeFile(tree("left/empty/a.txt"), "a");
        DesktopSession::writeRcloneConfig({{"left", tree("left")}, {"right", tree("right")}});
        {
            SettingsStore store(DesktopSession::settingsPath());
            store.setString(QStringLiteral("zeltra.rcloneGlobalFlags"),
                            QStringLiteral("--bwlimit=400k --local-no-preallocate"));
            store.sync();
        }
        JobOptions everyMinute = JobOptions::newJob();
        everyMinute.enableScheduling = true;
        everyMinute.minutes = QStringLiteral("0-59");
        m_slowJob = storeCopyJob(QStringLiteral("Slow every minute"), QStringLiteral("slow"),
                                 QStringLiteral("slow"), everyMinute.toJsonText());
        JobOptions noTimes = JobOptions::newJob();
        noTimes.enableScheduling = true;
        m_emptyJob = storeCopyJob(QStringLiteral("No times"), QStringLiteral("empty"),
                                  QStringLiteral("empty"), noTimes.toJsonText());
        QCoro::waitFor(AppDatabase::instance()->close());
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { QVERIFY(m_session.terminate()); }

    void nextRunIsSkippedWhileTheLastStillCopies() {
        // The first run comes at the next full minute (or at the start), the next a minute
        // later, while the first still copies.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(runsOf(m_slowJob), QStringLiteral("running")) == 1,
                                 150000);
        QTRY_VERIFY_WITH_TIMEOUT(countOf(runsOf(m_slowJob), QStringLiteral("skipped")) >= 1,
                                 150000);
        const QList<History> runs = runsOf(m_slowJob);
        QCOMPARE(countOf(runs, QStringLiteral("running")), 1);
        for (const History &run : runs)
            if (run.status.valueOr(QString()) == QLatin1String("skipped")) {
                QCOMPARE(run.executionType.valueOr(-1), qint64(1));
                QVERIFY2(
                    run.failureDetails.valueOr(QString()).contains(QStringLiteral("still running")),
                    qPrintable(run.failureDetails.valueOr(QString())));
            }

        // The job manager's history says so, in German and dark after a live switch; the
        // status opens why.
        QVERIFY(m_session.switchLook(3, true));
        const auto back = qScopeGuard([&] { m_session.switchLook(0, false); });
        QVERIFY(m_session.clickNamed(QStringLiteral("ribbonJobManager"), 20000));
        std::optional<ProbeRow> row;
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("jobTable"));
                row = table ? m_session.row(*table, QStringLiteral("Slow every minute"))
                            : std::nullopt;
                return row.has_value();
            }(),
            20000);
        QVERIFY(m_session.click(row->cells.value(8, row->rect).center()));
        std::optional<ProbeRow> skipped;
        E2E_TRY_VERIFY(
            [&] {
                const std::optional<ProbeWidget> table =
                    m_session.named(QStringLiteral("runHistoryTable"));
                skipped =
                    table ? m_session.row(*table, QStringLiteral("übersprungen")) : std::nullopt;
                return skipped.has_value();
            }(),
            20000);
        m_session.screenshot(QStringLiteral("scheduled-overlap-history-de-dark"));
        QVERIFY(m_session.click(skipped->pointAt(QStringLiteral("übersprungen"))));
        E2E_TRY_VERIFY(m_session.named(QStringLiteral("failureDetailsDialog")), 20000);
        m_session.screenshot(QStringLiteral("scheduled-overlap-details-de-dark"));
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("failureDetailsDialog")), 20000);
        QVERIFY(m_session.clickNamed(QStringLiteral("runHistoryClose"), 20000));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("runHistoryTable")), 20000);
        QVERIFY(m_session.key(QStringLiteral("Escape")));
        E2E_TRY_VERIFY(!m_session.named(QStringLiteral("jobTable")), 20000);

        // The run ends with the source's bytes, written by it alone; it is recorded done.
        QTRY_VERIFY_WITH_TIMEOUT(countOf(runsOf(m_slowJob), QStringLiteral("completed")) >= 1,
                                 240000);
        QCOMPARE(QCryptographicHash::hash(fileContents(tree("right/slow/big.bin")),
                                          QCryptographicHash::Md5),
                 QCryptographicHash::hash(m_source, QCryptographicHash::Md5));

        // Scheduling on with no times: never ran, over the minutes this case took.
        QVERIFY(runsOf(m_emptyJob).isEmpty());
        QVERIFY(!QFile::exists(tree("right/empty/a.txt")));
    }
};

NIMBARA_TEST_GUI_MAIN(TestScheduledOverlap)
#include "test_scheduled_overlap.moc"
