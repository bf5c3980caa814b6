#include "core/compare/compare_session.h"
#include "core/rc/api.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <algorithm>

#include <sys/resource.h>
#include <sys/wait.h>

using namespace nimbara::test;

namespace {

// The peak resident size of a process in KiB, from /proc (VmHWM); -1 when unknown.
qint64 peakKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

QCoro::Task<> compareOnce(CompareSession *session) {
    auto run = session->startComparison();
    co_await std::move(run);
}

} // namespace

// Two trees of 100,000 files in 1,000 folders, 1 % of the right side changed in size, compared
// without hashes; against `rclone check --size-only` on the same trees in the same run. Prints
// figures; run with `ctest -L bench`.
class BenchCompareEngine : public QObject {
    Q_OBJECT

    static constexpr int kFolders = 1000;
    static constexpr int kFilesPerFolder = 100;

    RcloneServer m_server;

    // Seconds of one `rclone check --size-only` of the two trees, and its peak memory in KiB.
    std::pair<double, qint64> rcloneCheck() {
        QProcess check;
        QElapsedTimer timer;
        timer.start();
        check.start(QStringLiteral("rclone"),
                    {QStringLiteral("check"), QStringLiteral("--size-only"),
                     QStringLiteral("--config"), m_server.configPath(), QStringLiteral("src:"),
                     QStringLiteral("dst:")});
        check.waitForFinished(600000);
        const double seconds = timer.elapsed() / 1000.0;
        // The child has been reaped by QProcess; its peak is the largest of the reaped children.
        rusage usage{};
        getrusage(RUSAGE_CHILDREN, &usage);
        return {seconds, qint64(usage.ru_maxrss)};
    }

    // Seconds of one comparison of the two trees, read as the program reads them or forced into
    // one listing per folder (the way every compare was read before).
    double compareSeconds(std::optional<CompareWalk::ListingMode> mode, int listingsAhead,
                          CompareCounters *counters, CompareSummary *summary) {
        CompareSession session;
        session.comparator().setListingsAhead(listingsAhead);
        session.comparator().setListingMode(mode);
        session.setLeft(QStringLiteral("src"), QString());
        session.setRight(QStringLiteral("dst"), QString());
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(compareOnce(&session));
        const double seconds = timer.elapsed() / 1000.0;
        *counters = session.counters();
        *summary = session.summary();
        return seconds;
    }

    static QString spread(QList<double> values) {
        std::sort(values.begin(), values.end());
        return QStringLiteral("%1 / %2 / %3 s")
            .arg(values.first(), 0, 'f', 2)
            .arg(values.at(values.size() / 2), 0, 'f', 2)
            .arg(values.last(), 0, 'f', 2);
    }

    static double median(QList<double> values) {
        std::sort(values.begin(), values.end());
        return values.at(values.size() / 2);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));
        QElapsedTimer timer;
        timer.start();
        for (const QString &side : {m_server.srcDir(), m_server.dstDir()}) {
            const bool right = side == m_server.dstDir();
            for (int folder = 0; folder < kFolders; ++folder) {
                const QString dir =
                    side +
                    QStringLiteral("/g%1/f%2").arg(folder / 100).arg(folder, 4, 10, QChar('0'));
                QVERIFY(QDir().mkpath(dir));
                for (int i = 0; i < kFilesPerFolder; ++i) {
                    QFile file(dir + QStringLiteral("/file%1.dat").arg(i, 3, 10, QChar('0')));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    // One file in a hundred is a byte longer on the right.
                    file.write(QByteArray(i % 17 + (right && i == 0 ? 1 : 0), 'x'));
                }
            }
        }
        qInfo().noquote() << QStringLiteral("trees written in %1 s").arg(timer.elapsed() / 1000.0);
    }

    void compareAgainstRcloneCheck() {
        constexpr int kRuns = 5;
        // rclone first, so that both meet the same warm disk cache.
        rcloneCheck();
        QList<double> check;
        QList<double> ours;
        const qint64 ownBefore = peakKiB(QCoreApplication::applicationPid());
        const qint64 serverBefore = peakKiB(m_server.pid());
        CompareCounters counters;
        CompareSummary summary;
        qint64 checkPeak = 0;
        // Alternated, so that both meet the same load.
        for (int run = 0; run < kRuns; ++run) {
            const auto [seconds, peak] = rcloneCheck();
            check.append(seconds);
            checkPeak = std::max(checkPeak, peak);
            ours.append(compareSeconds(std::nullopt, CompareWalk::kDefaultListingsAhead, &counters,
                                       &summary));
            QCOMPARE(counters.leftFileCount, kFolders * kFilesPerFolder);
            QCOMPARE(counters.rightFileCount, kFolders * kFilesPerFolder);
            // The verdicts rclone check gives: one file in a hundred differs.
            QCOMPARE(summary.different, kFolders);
            QCOMPARE(summary.identical, kFolders * (kFilesPerFolder - 1));
            QCOMPARE(summary.leftOnly + summary.rightOnly, 0);
        }
        const qint64 ownPeak = peakKiB(QCoreApplication::applicationPid());
        const qint64 serverPeak = peakKiB(m_server.pid());

        // The same trees read one folder at a time, as before each side was listed in one go.
        CompareCounters folderCounters;
        CompareSummary folderSummary;
        QList<double> folders;
        for (int run = 0; run < 2; ++run)
            folders.append(compareSeconds(CompareWalk::ListingMode::folderByFolder,
                                          CompareWalk::kDefaultListingsAhead, &folderCounters,
                                          &folderSummary));
        QCOMPARE(folderCounters, counters);
        QCOMPARE(folderSummary.different, summary.different);

        qInfo().noquote() << QStringLiteral("rclone check --size-only: %1 (min / median / max), "
                                            "peak %2 MiB")
                                 .arg(spread(check))
                                 .arg(checkPeak / 1024.0, 0, 'f', 1);
        qInfo().noquote() << QStringLiteral("compare, each side in one listing: %1 = %2 x rclone "
                                            "check at the median")
                                 .arg(spread(ours))
                                 .arg(median(ours) / median(check), 0, 'f', 2);
        qInfo().noquote() << QStringLiteral("compare, one listing per folder (8 ahead): %1 = %2 x")
                                 .arg(spread(folders))
                                 .arg(median(folders) / median(check), 0, 'f', 2);
        qInfo().noquote() << QStringLiteral(
                                 "peak memory: this process %1 MiB (%2 MiB before), rclone rcd %3 "
                                 "MiB (%4 MiB before)")
                                 .arg(ownPeak / 1024.0, 0, 'f', 1)
                                 .arg(ownBefore / 1024.0, 0, 'f', 1)
                                 .arg(serverPeak / 1024.0, 0, 'f', 1)
                                 .arg(serverBefore / 1024.0, 0, 'f', 1);
        QTest::setBenchmarkResult(median(ours) * 1000, QTest::WalltimeMilliseconds);
    }
};

NIMBARA_TEST_MAIN(BenchCompareEngine)
#include "bench_compare_engine.moc"
