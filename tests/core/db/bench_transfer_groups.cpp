// How long loading the stored transfer groups back takes at a large size: 10,000 groups with 100
// files each (override with NIMBARA_BENCH_GROUPS and NIMBARA_BENCH_FILES), and what expanding one
// of them costs once they are listed. The reads the program does at start are timed from a cold
// start as well: the connection closed and the file's pages dropped from the system's cache, as
// after a reboot. Prints figures only.
#include "core/db/app_database.h"
#include "core/db/db_job_group_info.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_transfer_notifier.h"
#include "support/isolated_environment.h"

#include "db_test_helpers.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

using namespace dbtest;

namespace {

// Closes the program's connection and drops the database's pages from the system's cache (the
// file is written back first, so they can go); false when a file kept its pages.
bool coldStart() {
    AppDatabase::closeAtExit();
    bool dropped = true;
    for (const char *suffix : {"", "-wal", "-shm"}) {
        const QByteArray path = QFile::encodeName(dbPath() + QString::fromLatin1(suffix));
        const int fd = ::open(path.constData(), O_RDONLY);
        if (fd < 0)
            continue;
        ::fdatasync(fd);
        dropped = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0 && dropped;
        ::close(fd);
    }
    return dropped;
}

} // namespace

class BenchTransferGroups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        resetDatabase();
        m_groups = qEnvironmentVariableIsSet("NIMBARA_BENCH_GROUPS")
                       ? qEnvironmentVariableIntValue("NIMBARA_BENCH_GROUPS")
                       : 10000;
        m_files = qEnvironmentVariableIsSet("NIMBARA_BENCH_FILES")
                      ? qEnvironmentVariableIntValue("NIMBARA_BENCH_FILES")
                      : 100;
        QElapsedTimer timer;
        timer.start();
        const int groups = m_groups;
        const int files = m_files;
        onDatabase([groups, files](QSqlDatabase &c) {
            ImmediateTransaction transaction(c);
            for (int g = 0; g < groups; ++g) {
                DbJobGroupInfo group;
                group.sessionId = QStringLiteral("bench%1").arg(g / 500);
                group.jobGroupIdString = QStringLiteral("job/%1").arg(g % 500 + 1);
                group.srcRemote = QStringLiteral("gdrive:photos/2024");
                group.dstRemote = QStringLiteral("/home/me/photos");
                group.jobGroupType = QStringLiteral("Copy");
                group.startTime = QDateTime(QDate(2024, 1, 1), QTime(0, 0))
                                      .addSecs(g * 60)
                                      .toString(Qt::ISODateWithMs);
                group.bytes = qint64(files) * 1000000;
                group.totalBytes = qint64(files) * 1000000;
                group.speed = 1.5e6;
                group.transfers = files;
                group.totalTransfers = files;
                group.transferTime = 12.5;
                group.errors = 0;
                group.isCancelJob = false;
                group.visible = true;
                const qint64 id =
                    DbStatement::insert(c, QStringLiteral("JobGroupInfo"), group.toMap());
                for (int f = 0; f < files; ++f) {
                    DbTransferredItem item;
                    item.jobGroupInfoId = id;
                    item.error = QString();
                    item.name =
                        QStringLiteral("photos/2024/IMG_%1.jpg").arg(f, 5, 10, QLatin1Char('0'));
                    item.size = 1000000;
                    item.bytes = 1000000;
                    item.checked = false;
                    item.started_at = QStringLiteral("2024-01-01T00:00:%1.000")
                                          .arg(f % 60, 2, 10, QLatin1Char('0'));
                    item.completed_at = item.started_at;
                    item.original_group_field = *group.jobGroupIdString.value();
                    DbStatement::insert(c, QStringLiteral("TransferredItem"), item.toMap());
                }
            }
            transaction.commit();
        });
        qInfo("filled %d groups x %d files in %lld ms; file size %.1f MB", m_groups, m_files,
              timer.elapsed(), QFileInfo(dbPath()).size() / 1e6);
    }

    // The way the run history is loaded at start: all groups, then each group's files.
    void groupByGroup() {
        QElapsedTimer timer;
        timer.start();
        const QList<DbJobGroupInfo> groups = QCoro::waitFor(DbJobGroupInfo::getAll());
        const qint64 groupsMs = timer.elapsed();
        qsizetype files = 0;
        for (const DbJobGroupInfo &group : groups)
            files += QCoro::waitFor(group.getTransferredItems()).size();
        QCOMPARE(groups.size(), m_groups);
        QCOMPARE(files, qsizetype(m_groups) * m_files);
        qInfo("group by group: %lld ms (groups alone %lld ms)", timer.elapsed(), groupsMs);
    }

    // Groups and files in one read.
    void allAtOnce() {
        QElapsedTimer timer;
        timer.start();
        const QList<StoredTransferGroup> stored =
            QCoro::waitFor(DbJobGroupInfo::getAllWithTransferredItems(true));
        qsizetype files = 0;
        for (const StoredTransferGroup &group : stored)
            files += group.items.size();
        QCOMPARE(stored.size(), m_groups);
        QCOMPARE(files, qsizetype(m_groups) * m_files);
        qInfo("all at once: %lld ms", timer.elapsed());
    }

    // What the program does with them at start: the group rows (with whether each has files
    // and how many failed, but no file) turned into the transfer rows' groups, against that read
    // alone and against the bare group rows, in the same run.
    void asReadAtStart_data() {
        QTest::addColumn<bool>("cold");
        QTest::newRow("cold start") << true;
        QTest::newRow("read again") << false;
    }

    void asReadAtStart() {
        QFETCH(bool, cold);
        if (cold)
            QVERIFY(coldStart());
        QElapsedTimer timer;
        timer.start();
        const QList<DbJobGroupInfo> bare = QCoro::waitFor(DbJobGroupInfo::getAll());
        const qint64 bareMs = timer.elapsed();
        QCOMPARE(bare.size(), m_groups);
        timer.restart();
        if (cold)
            QVERIFY(coldStart());
        timer.restart();
        const QList<StoredTransferGroup> stored =
            QCoro::waitFor(DbJobGroupInfo::getAllWithFileCounts(true));
        const qint64 readMs = timer.elapsed();
        QCOMPARE(stored.size(), m_groups);
        if (cold)
            QVERIFY(coldStart());
        timer.restart();
        JobGroupManager groups;
        const QList<JobGroupInfoPtr> listed =
            QCoro::waitFor(CoreTransferredNotifier::readStoredGroups(&groups));
        const qint64 startMs = timer.elapsed();
        QCOMPARE(listed.size(), m_groups);
        qsizetype files = 0;
        for (const JobGroupInfoPtr &group : listed) {
            files += group->transferredByName.size();
            QCOMPARE(group->hasTransferredFiles(), m_files > 0);
        }
        QCOMPARE(files, qsizetype(0));
        timer.restart();
        const QList<TransferJob> rows = JobTransferNotifier::buildRows(listed);
        const qint64 rowsMs = timer.elapsed();
        QCOMPARE(rows.size(), m_groups);
        qInfo("%s: as read at start %lld ms, the read alone %lld ms (%.2fx), bare group rows "
              "%lld ms; the transfers list's rows of them %lld ms",
              cold ? "cold start" : "read again", startMs, readMs,
              double(startMs) / double(std::max<qint64>(readMs, 1)), bareMs, rowsMs);
    }

    // The holder as the program makes it: history loaded with the transfers list's rows built,
    // then one group expanded until its files are listed.
    void loadThenExpandOneGroup_data() { asReadAtStart_data(); }

    void loadThenExpandOneGroup() {
        QFETCH(bool, cold);
        if (cold)
            QVERIFY(coldStart());
        JobGroupManager groups;
        QElapsedTimer timer;
        timer.start();
        CoreTransferredNotifier notifier(&groups);
        JobTransferNotifier rows(&notifier);
        QCoro::waitFor(notifier.waitForHistory());
        const qint64 loadMs = timer.elapsed();
        QCOMPARE(notifier.state().size(), m_groups);

        const JobGroupInfoPtr group = notifier.state().at(notifier.state().size() / 2);
        timer.restart();
        notifier.toggleExpand(group);
        const qint64 toggleMs = timer.elapsed();
        QCoro::waitFor(notifier.readStoredFiles(group));
        const qint64 expandMs = timer.elapsed();
        QCOMPARE(group->transferredByName.size(), qsizetype(m_files));
        QCOMPARE(rows.rows().size(), qsizetype(m_groups) + m_files);
        qInfo("%s: history load with rows %lld ms; expanding one group: %lld ms until its %d "
              "files are listed (of which %lld ms the collapsed-to-expanded rebuild)",
              cold ? "cold start" : "read again", loadMs, expandMs, m_files, toggleMs);
    }

private:
    int m_groups = 0;
    int m_files = 0;
};

NIMBARA_TEST_MAIN(BenchTransferGroups)
#include "bench_transfer_groups.moc"
