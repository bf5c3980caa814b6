// What a copy costs the program when its destination is big: a saved copy job of 10 new 1 KB
// files into a destination of 100,000 and of 1,000,000 files (100 folders of folders of 100
// files), started through the program's job runner and followed by its job monitor at the
// program's own timings, paired in the same run with `rclone copy` of the same files; and a paste
// of one 1 KB file into a flat folder of 100,000 entries (the overwrite check and the copy, as
// the explorer does them), paired with `rclone copyto`. For each: when the files were whole on
// disk, when the job was recorded finished, the longest pause of the thread the window would run
// on (a 5 ms timer's gaps), the calls that list a folder, the process's peak memory, and the
// load average. Prints figures only.
// NIMBARA_BENCH_RUNS sets the runs per size (default 5); NIMBARA_BENCH_SIZES the destination
// sizes (default "100000,1000000"). The trees are made once per run of the benchmark, with plain
// file calls, and removed at its end.
#include "core/db/db_test_helpers.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/files/file_operations.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_status_notifier.h"
#include "core/rc/app_context.h"
#include "support/await_task.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace nimbara::test;

namespace {

constexpr int kNewFiles = 10;
constexpr qint64 kNewSize = 1024;

int runCount() {
    return qEnvironmentVariableIsSet("NIMBARA_BENCH_RUNS")
               ? std::max(1, qEnvironmentVariableIntValue("NIMBARA_BENCH_RUNS"))
               : 5;
}

QList<int> destinationSizes() {
    const QString text =
        qEnvironmentVariable("NIMBARA_BENCH_SIZES", QStringLiteral("100000,1000000"));
    QList<int> sizes;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        sizes.append(std::max(10000, part.trimmed().toInt()));
    return sizes;
}

QString spread(QList<double> values, const char *unit) {
    if (values.isEmpty())
        return QStringLiteral("n/a");
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3 %4")
        .arg(values.first(), 0, 'f', 2)
        .arg(values.at(values.size() / 2), 0, 'f', 2)
        .arg(values.last(), 0, 'f', 2)
        .arg(QLatin1String(unit));
}

QString loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("n/a");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// The process's peak resident memory so far, in MiB.
double peakMiB() {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Empty files under `root`: `files` of them, 100 to a folder, the folders 100 to a parent.
bool makeTree(const QString &root, int files) {
    const QByteArray base = QFile::encodeName(root);
    ::mkdir(base.constData(), 0755);
    int made = 0;
    for (int top = 0; made < files; ++top) {
        const QByteArray parent = base + "/t" + QByteArray::number(top);
        if (::mkdir(parent.constData(), 0755) != 0 && errno != EEXIST)
            return false;
        for (int mid = 0; mid < 100 && made < files; ++mid) {
            const QByteArray folder = parent + "/m" + QByteArray::number(mid);
            if (::mkdir(folder.constData(), 0755) != 0 && errno != EEXIST)
                return false;
            for (int i = 0; i < 100 && made < files; ++i, ++made) {
                const QByteArray file = folder + "/f" + QByteArray::number(i);
                const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
                if (fd < 0)
                    return false;
                ::close(fd);
            }
        }
    }
    return true;
}

bool makeFlatFolder(const QString &root, int files) {
    const QByteArray base = QFile::encodeName(root);
    ::mkdir(base.constData(), 0755);
    for (int i = 0; i < files; ++i) {
        const QByteArray file = base + "/e" + QByteArray::number(i);
        const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

bool allWhole(const QStringList &paths) {
    for (const QString &path : paths)
        if (QFileInfo(path).size() != kNewSize)
            return false;
    return true;
}

// The longest gap between two ticks of a 5 ms timer on this thread while it runs.
class PauseMeter {
public:
    PauseMeter() {
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
    }
    void start() {
        m_longest = 0;
        m_clock.start();
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return std::max(m_longest, m_clock.elapsed());
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

struct RunnerSet {
    RunnerSet()
        : stats(&groups)
        , transferred(&groups, nullptr, false)
        , monitor(&groups, &stats, &transferred)
        , runner(&monitor) {}

    JobGroupManager groups;
    CoreStatsNotifier stats;
    CoreTransferredNotifier transferred;
    JobStatusNotifier monitor;
    JobRunner runner;
};

qint64 listingCalls(const RcloneServer &server) {
    return server.calledCommands().count(QStringLiteral("operations/list"));
}

} // namespace

class BenchJobDestination : public QObject {
    Q_OBJECT

    RcloneServer m_rclone;

    QString src(const QString &path = {}) const {
        return m_rclone.srcDir() + QLatin1Char('/') + path;
    }
    QString dst(const QString &path = {}) const {
        return m_rclone.dstDir() + QLatin1Char('/') + path;
    }

    // `rclone copy` of a folder, in seconds; -1 when it failed.
    double rcloneSeconds(const QStringList &arguments) const {
        QProcess rclone;
        QStringList all = arguments;
        all << QStringLiteral("--config") << m_rclone.configPath();
        QElapsedTimer clock;
        clock.start();
        rclone.start(QStringLiteral("rclone"), all);
        if (!rclone.waitForFinished(600000) || rclone.exitCode() != 0) {
            qWarning("rclone %s failed: %s", qPrintable(arguments.join(' ')),
                     rclone.readAllStandardError().constData());
            return -1;
        }
        return double(clock.nsecsElapsed()) / 1e9;
    }

    // Ten new 1 KB files in a folder of the source; their paths in the destination's top.
    QStringList newFiles(const QString &folder, const QString &tag) {
        QDir(src(folder)).removeRecursively();
        QStringList landed;
        for (int i = 0; i < kNewFiles; ++i) {
            const QString name = QStringLiteral("%1-%2.bin").arg(tag).arg(i);
            RcloneServer::writeFile(src(folder + QLatin1Char('/') + name),
                                    QByteArray(kNewSize, 'n'));
            landed.append(name);
        }
        return landed;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_rclone.start());
        m_rclone.useForRequests();
        dbtest::resetDatabase();
    }

    void cleanupTestCase() {
        m_rclone.stop();
        // The trees are big: the disk is shared.
        QDir(m_rclone.dstDir()).removeRecursively();
    }

    void jobIntoABigDestination() {
        const int runs = runCount();
        for (const int size : destinationSizes()) {
            const QString tree = QStringLiteral("big%1").arg(size);
            QElapsedTimer making;
            making.start();
            QVERIFY(makeTree(dst(tree), size));
            std::printf("destination of %d files made in %.1f s\n", size,
                        double(making.elapsed()) / 1000.0);

            QList<double> onDisk, recorded, rcloneCopy, pauses, listings;
            for (int run = 0; run < runs; ++run) {
                // The program's job.
                const QStringList ours =
                    newFiles(QStringLiteral("new"), QStringLiteral("p%1").arg(run));
                QStringList oursThere;
                for (const QString &name : ours)
                    oursThere.append(dst(tree + QLatin1Char('/') + name));
                Job job;
                job.title = QStringLiteral("into %1").arg(size);
                job.type = 9;
                job.srcRemote = QStringLiteral("src");
                job.srcPath = QStringLiteral("new");
                job.dstRemote = QStringLiteral("dst");
                job.dstPath = tree;
                job.configJson = JobOptions::newJob().toJsonText();
                job.anotherAddTargetList = QStringLiteral("[]");
                job.isChildJob = QStringLiteral("false");
                job.id = awaitTask(Job::insert(job));
                RunnerSet set;
                QSignalSpy finished(&set.runner, &JobRunner::runFinished);
                const qint64 listedBefore = listingCalls(m_rclone);
                PauseMeter pause;
                pause.start();
                QElapsedTimer clock;
                clock.start();
                QVERIFY(set.runner.runJob(job, AppContext::instance(), {}));
                double whole = -1;
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        if (whole < 0 && allWhole(oursThere))
                            whole = double(clock.nsecsElapsed()) / 1e9;
                        return !finished.isEmpty();
                    },
                    600000));
                recorded.append(double(clock.nsecsElapsed()) / 1e9);
                pauses.append(double(pause.stop()));
                if (whole < 0 && allWhole(oursThere))
                    whole = recorded.last();
                onDisk.append(whole);
                listings.append(double(listingCalls(m_rclone) - listedBefore));
                QCOMPARE(finished.at(0).at(2).toString(), QStringLiteral("completed"));

                // rclone alone, the same work: ten new files into the same destination.
                const QStringList theirs =
                    newFiles(QStringLiteral("new"), QStringLiteral("r%1").arg(run));
                const double alone =
                    rcloneSeconds({QStringLiteral("copy"), src(QStringLiteral("new")), dst(tree)});
                QVERIFY(alone >= 0);
                rcloneCopy.append(alone);
                // The destination holds what it held before the next run.
                for (const QString &name : ours + theirs)
                    QFile::remove(dst(tree + QLatin1Char('/') + name));
            }
            std::printf("job of %d new 1 KB files into %d files, %d runs, load %s:\n", kNewFiles,
                        size, runs, qPrintable(loadAverage()));
            std::printf("  program, whole on disk:   %s\n", qPrintable(spread(onDisk, "s")));
            std::printf("  program, run recorded:    %s\n", qPrintable(spread(recorded, "s")));
            std::printf("  rclone copy:              %s\n", qPrintable(spread(rcloneCopy, "s")));
            std::printf("  longest pause of the thread: %s\n", qPrintable(spread(pauses, "ms")));
            std::printf("  folder listings asked by the program: %s\n",
                        qPrintable(spread(listings, "")));
            std::printf("  peak memory of the process so far: %.0f MiB\n", peakMiB());
            std::fflush(stdout);
            QElapsedTimer removing;
            removing.start();
            QDir(dst(tree)).removeRecursively();
            std::printf("destination of %d files removed in %.1f s\n", size,
                        double(removing.elapsed()) / 1000.0);
        }
    }

    void pasteIntoABigFolder() {
        const int runs = runCount();
        constexpr int kEntries = 100000;
        const QString flat = QStringLiteral("flat");
        QVERIFY(makeFlatFolder(dst(flat), kEntries));
        FileItemPtr target = FileItem::make(true, QString(), QString(), flat, flat, -1);
        target->Remote = QStringLiteral("dst");
        target->ID = flat;

        QList<double> onDisk, rcloneCopy, pauses, listings;
        for (int run = 0; run < runs; ++run) {
            const QString name = QStringLiteral("pasted-%1.bin").arg(run);
            RcloneServer::writeFile(src(QStringLiteral("one/") + name), QByteArray(kNewSize, 'p'));
            FileItemPtr item = FileItem::make(false, QString(), QString(), name,
                                              QStringLiteral("one/") + name, kNewSize);
            item->Remote = QStringLiteral("src");
            item->ID = item->Path;
            const QString landed = dst(flat + QLatin1Char('/') + name);
            const qint64 listedBefore = listingCalls(m_rclone);
            PauseMeter pause;
            pause.start();
            QElapsedTimer clock;
            clock.start();
            // As the explorer pastes: what the folder holds of the name, then the copy.
            const FileOperation::TargetEntries there = QCoro::waitFor(
                FileOperation::entriesNamedIn(AppContext::instance(), target, {name}));
            QVERIFY(there.listed);
            QVERIFY(there.entries.isEmpty());
            const FileOperationResult result = QCoro::waitFor(
                FileOperation::copyFileItems(AppContext::instance(), {item}, target));
            QVERIFY(!result.anyRefused());
            QVERIFY(QTest::qWaitFor([&] { return QFileInfo(landed).size() == kNewSize; }, 600000));
            onDisk.append(double(clock.nsecsElapsed()) / 1e9);
            pauses.append(double(pause.stop()));
            listings.append(double(listingCalls(m_rclone) - listedBefore));

            const QString theirs = QStringLiteral("copied-%1.bin").arg(run);
            rcloneCopy.append(
                rcloneSeconds({QStringLiteral("copyto"), src(QStringLiteral("one/") + name),
                               dst(flat + QLatin1Char('/') + theirs)}));
            QVERIFY(rcloneCopy.last() >= 0);
            // Once the monitor has let go of the job, the folder is as it was.
            QVERIFY(QTest::qWaitFor(
                [&] { return !FileOperation::jobMonitor()->isRegistered(result.jobId); }, 60000));
            QFile::remove(landed);
            QFile::remove(dst(flat + QLatin1Char('/') + theirs));
        }
        std::printf("paste of one 1 KB file into a folder of %d entries, %d runs, load %s:\n",
                    kEntries, runs, qPrintable(loadAverage()));
        std::printf("  program, whole on disk:   %s\n", qPrintable(spread(onDisk, "s")));
        std::printf("  rclone copyto:            %s\n", qPrintable(spread(rcloneCopy, "s")));
        std::printf("  longest pause of the thread: %s\n", qPrintable(spread(pauses, "ms")));
        std::printf("  folder listings asked by the program: %s\n",
                    qPrintable(spread(listings, "")));
        std::fflush(stdout);
        QDir(dst(flat)).removeRecursively();
    }
};

NIMBARA_TEST_MAIN(BenchJobDestination)
#include "bench_job_destination.moc"
