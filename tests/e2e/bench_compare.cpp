// The built program on a fresh HOME under Xvfb compares two trees of 100,000 files (1,000 folders
// a side, 1 % of the right side changed in size) again and again with the real pointer: the time
// from the click on Compare (then Reload) until every row is in the compare list and the run has
// ended, paired in the same run with `rclone check --size-only` of the same two remotes, whose
// verdicts the program's summary must repeat. Also the longest pause of the program's window
// thread during each run. Prints figures only.
// NIMBARA_BENCH_RUNS sets the number of runs (default 5).
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace nimbara::test;

namespace {

int runCount() {
    return qEnvironmentVariableIsSet("NIMBARA_BENCH_RUNS")
               ? std::max(1, qEnvironmentVariableIntValue("NIMBARA_BENCH_RUNS"))
               : 5;
}

QString spreadText(QList<double> values) {
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3 s")
        .arg(values.first(), 0, 'f', 2)
        .arg(values[values.size() / 2], 0, 'f', 2)
        .arg(values.last(), 0, 'f', 2);
}

// The numbers of a text, in order.
QList<qint64> numbersIn(const QString &text) {
    QList<qint64> numbers;
    static const QRegularExpression number(QStringLiteral("\\d+"));
    for (auto match = number.globalMatch(text); match.hasNext();)
        numbers.append(match.next().captured().toLongLong());
    return numbers;
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

class BenchCompare : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    QTemporaryDir m_trees;

    // Files rclone found different (sizes, or missing on a side) and the same, by its own count.
    qint64 m_rcloneDiffering = -1;
    qint64 m_rcloneMatching = -1;

    double rcloneCheck() {
        QProcess check;
        QElapsedTimer timer;
        timer.start();
        check.start(QStringLiteral("rclone"),
                    {QStringLiteral("check"), QStringLiteral("--size-only"),
                     QStringLiteral("--config"), DesktopSession::rcloneConfigPath(),
                     QStringLiteral("left:"), QStringLiteral("right:")});
        check.waitForFinished(600000);
        const double seconds = timer.elapsed() / 1000.0;
        const QString log = QString::fromUtf8(check.readAllStandardError());
        static const QRegularExpression differing(QStringLiteral("(\\d+) differences found"));
        static const QRegularExpression matching(QStringLiteral("(\\d+) matching files"));
        m_rcloneDiffering = differing.match(log).captured(1).toLongLong();
        m_rcloneMatching = matching.match(log).captured(1).toLongLong();
        return seconds;
    }

    bool closeSummary() {
        std::optional<ProbeWidget> ok;
        if (!QTest::qWaitFor(
                [&] {
                    return m_session.named(QStringLiteral("compareSummaryText")).has_value() &&
                           (ok = m_session.widget(QStringLiteral("QAbstractButton"), "OK"));
                },
                60000))
            return false;
        return m_session.click(ok->center()) && QTest::qWaitFor([&] {
                   return !m_session.named(QStringLiteral("compareSummaryText"));
               });
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (const char *side : {"left", "right"}) {
            const bool right = QByteArray(side) == "right";
            for (int folder = 0; folder < 1000; ++folder) {
                const QString dir = m_trees.filePath(QStringLiteral("%1/g%2/f%3")
                                                         .arg(QLatin1String(side))
                                                         .arg(folder / 100)
                                                         .arg(folder, 4, 10, QChar('0')));
                QVERIFY(QDir().mkpath(dir));
                for (int i = 0; i < 100; ++i) {
                    QFile file(dir + QStringLiteral("/file%1.dat").arg(i, 3, 10, QChar('0')));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.write(QByteArray(i % 17 + (right && i == 0 ? 1 : 0), 'x'));
                }
            }
        }
        DesktopSession::writeRcloneConfig(
            {{"left", m_trees.filePath("left")}, {"right", m_trees.filePath("right")}});
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
        QVERIFY(QTest::qWaitFor(
            [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
        QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("g0")),
                 qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() { m_session.terminate(); }

    void compareAgainstRcloneCheck() {
        // Warms the disk cache for both.
        rcloneCheck();
        // Every file row and one row per folder (g0..g9 and 1,000 below them).
        constexpr int kAllRows = 100000 + 1010;
        QList<double> check;
        QList<double> ours;
        QList<double> pauses;
        for (int run = 0; run < runCount(); ++run) {
            check.append(rcloneCheck());
            QElapsedTimer timer;
            QPoint at;
            if (run == 0) {
                if (!m_session.named(QStringLiteral("ribbonCompare")))
                    QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
                QTRY_VERIFY(m_session.named(QStringLiteral("ribbonCompare")));
                at = m_session.named(QStringLiteral("ribbonCompare"))->center();
            } else {
                at = m_session.named(QStringLiteral("compareStopReload"))->center();
            }
            m_session.takeLongestPause();
            timer.start();
            QVERIFY(m_session.click(at));
            // Each run ends with its summary (the last one was closed before the click), shown
            // once every row is in the list.
            std::optional<ProbeWidget> list;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!m_session.named(QStringLiteral("compareSummaryText")))
                        return false;
                    list = m_session.named(QStringLiteral("compareList"));
                    return list && m_session.rowCount(*list) == kAllRows;
                },
                300000));
            ours.append(timer.elapsed() / 1000.0);
            pauses.append(double(m_session.takeLongestPause()));
            QVERIFY(m_session.textOf(QStringLiteral("compareProgress"))
                        .startsWith(QStringLiteral("All data retrieved (200000 / 200000")));
            // left only, right only, different, identical
            const QList<qint64> verdicts =
                numbersIn(m_session.textOf(QStringLiteral("compareSummaryText")));
            QCOMPARE(verdicts.size(), 4);
            QCOMPARE(verdicts[0] + verdicts[1] + verdicts[2], m_rcloneDiffering);
            QCOMPARE(verdicts[3], m_rcloneMatching);
            QVERIFY(closeSummary());
            if (run == 0)
                m_session.screenshot(QStringLiteral("bench-compare-window"));
        }
        qInfo().noquote() << QStringLiteral("rclone check --size-only: %1 (min / median / max), "
                                            "%2 different, %3 the same")
                                 .arg(spreadText(check))
                                 .arg(m_rcloneDiffering)
                                 .arg(m_rcloneMatching);
        qInfo().noquote() << QStringLiteral("the program, click to all rows: %1 = %2 x rclone "
                                            "check at the median")
                                 .arg(spreadText(ours))
                                 .arg(median(ours) / median(check), 0, 'f', 2);
        std::sort(pauses.begin(), pauses.end());
        qInfo().noquote() << QStringLiteral("longest window pause per run: %1 / %2 / %3 ms")
                                 .arg(pauses.first())
                                 .arg(pauses[pauses.size() / 2])
                                 .arg(pauses.last());
    }
};

NIMBARA_TEST_MAIN(BenchCompare)
#include "bench_compare.moc"
