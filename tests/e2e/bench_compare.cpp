// The built program under Xvfb compares two trees of 100,000 files (1,000 folders a side, 1 % of
// the right side changed in size) with the real pointer: the time from the click on Compare (or
// Reload) until every row is in the compare list and the run has ended, paired in the same run
// with `rclone check --size-only` of the same two remotes, whose verdicts the program's summary
// must repeat. The program is started afresh for every run: its first compare after the start
// (window built, its rclone never asked for these trees) and a later one (Reload) are reported
// apart, each with the longest pause of the window thread and the run's own log of where the
// time went. Prints figures only.
// NIMBARA_BENCH_RUNS sets the number of starts (default 5), NIMBARA_BENCH_FILES the files a side
// (a multiple of 100,000 up to 500,000; default 100,000; at 500,000 a start takes minutes: raise
// QTEST_FUNCTION_TIMEOUT). NIMBARA_BENCH_PERF names a folder
// where `perf record` keeps a profile of each compare of the first start (first.data,
// later.data).
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <signal.h>

using namespace nimbara::test;

namespace {

// Folders of 100 files a side.
int folderCount() {
    const int files = qEnvironmentVariableIntValue("NIMBARA_BENCH_FILES");
    return files >= 100000 ? std::min(files, 500000) / 100000 * 1000 : 1000;
}
const int kFolders = folderCount();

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

// The machine's load average (1, 5 and 15 minutes): every figure is read beside it.
QString loadText() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load unknown");
    const QList<QByteArray> fields = file.readAll().split(' ');
    return QStringLiteral("load %1").arg(QString::fromLatin1(fields.mid(0, 3).join(' ')));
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

    // rclone's own first-run cost: a fresh `rclone rcd` lists both trees (each side in one
    // recursive request, both at once, as the program asks), then lists them again. Seconds of
    // each round; {-1, -1} when the server did not answer.
    std::pair<double, double> rcloneListColdThenWarm() {
        const quint16 port = RcloneServer::freePort();
        QProcess rcd;
        rcd.start(QStringLiteral("rclone"),
                  {QStringLiteral("rcd"), QStringLiteral("--rc-no-auth"),
                   QStringLiteral("--rc-addr"), QStringLiteral("127.0.0.1:%1").arg(port),
                   QStringLiteral("--config"), DesktopSession::rcloneConfigPath()});
        QNetworkAccessManager network;
        const auto post = [&](const QString &command, const QByteArray &body) {
            QNetworkRequest request(
                QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(port).arg(command)));
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
            return network.post(request, body);
        };
        const auto answered = [](QNetworkReply *reply) {
            const bool ok = reply->isFinished() && reply->error() == QNetworkReply::NoError;
            return ok;
        };
        bool up = false;
        QTest::qWaitFor(
            [&] {
                std::unique_ptr<QNetworkReply> reply(post(QStringLiteral("core/version"), "{}"));
                QTest::qWaitFor([&] { return reply->isFinished(); }, 2000);
                up = answered(reply.get());
                return up;
            },
            20000);
        std::pair<double, double> rounds{-1, -1};
        for (double *round : {&rounds.first, &rounds.second}) {
            if (!up)
                break;
            QElapsedTimer timer;
            timer.start();
            std::unique_ptr<QNetworkReply> left(
                post(QStringLiteral("operations/list"),
                     R"({"fs":"left:","remote":"","opt":{"recurse":true,"noMimeType":true}})"));
            std::unique_ptr<QNetworkReply> right(
                post(QStringLiteral("operations/list"),
                     R"({"fs":"right:","remote":"","opt":{"recurse":true,"noMimeType":true}})"));
            QTest::qWaitFor([&] { return left->isFinished() && right->isFinished(); }, 300000);
            if (answered(left.get()) && answered(right.get()))
                *round = timer.elapsed() / 1000.0;
        }
        rcd.terminate();
        rcd.waitForFinished(10000);
        return rounds;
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

    // One compare from the click on `at` until every row is listed and the summary shows; its
    // verdicts are checked against rclone's. Adds its time and longest pause.
    void compareOnce(const QPoint &at, QList<double> &times, QList<double> &pauses,
                     const QString &profile = {}) {
        // Every file row and one row per folder (g0, g1, ... and a hundred below each).
        const int allRows = kFolders * 100 + kFolders + kFolders / 100;
        QProcess perf;
        if (!profile.isEmpty()) {
            perf.start(QStringLiteral("perf"),
                       {QStringLiteral("record"), QStringLiteral("-g"), QStringLiteral("-o"),
                        profile, QStringLiteral("-p"), QString::number(m_session.pid())});
            perf.waitForStarted();
        }
        m_session.takeLongestPause();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(m_session.click(at));
        // The summary shows once every row is in the list (the last one was closed before).
        std::optional<ProbeWidget> list;
        QVERIFY(QTest::qWaitFor(
            [&] {
                if (!m_session.named(QStringLiteral("compareSummaryText")))
                    return false;
                list = m_session.named(QStringLiteral("compareList"));
                return list && m_session.rowCount(*list) == allRows;
            },
            300000));
        times.append(timer.elapsed() / 1000.0);
        const auto [pause, pauseEnded] = m_session.takeLongestPauseAndEnd();
        pauses.append(double(pause));
        qInfo().noquote() << QStringLiteral("  compare %1 s, longest pause %2 ms ending %3 ms "
                                            "after the click (%4)")
                                 .arg(times.last(), 0, 'f', 2)
                                 .arg(pause)
                                 .arg(pauseEnded)
                                 .arg(loadText());
        if (perf.state() != QProcess::NotRunning) {
            ::kill(pid_t(perf.processId()), SIGINT);
            perf.waitForFinished(60000);
        }
        QVERIFY(m_session.textOf(QStringLiteral("compareProgress"))
                    .startsWith(QStringLiteral("All data retrieved (%1 / %1").arg(kFolders * 200)));
        // left only, right only, different, identical
        const QList<qint64> verdicts =
            numbersIn(m_session.textOf(QStringLiteral("compareSummaryText")));
        QCOMPARE(verdicts.size(), 4);
        QCOMPARE(verdicts[0] + verdicts[1] + verdicts[2], m_rcloneDiffering);
        QCOMPARE(verdicts[3], m_rcloneMatching);
        QVERIFY(closeSummary());
    }

    // The program's own lines about its compares, from the log of one start.
    static QStringList compareLogLines(const QString &path) {
        QFile file(path);
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.contains("Compare:"))
                lines.append(QString::fromUtf8(line));
        return lines;
    }

    static QString secondsText(QList<double> values) { return spreadText(std::move(values)); }

    static QString pauseText(QList<double> pauses) {
        std::sort(pauses.begin(), pauses.end());
        return QStringLiteral("%1 / %2 / %3 ms")
            .arg(pauses.first())
            .arg(pauses[pauses.size() / 2])
            .arg(pauses.last());
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        for (const char *side : {"left", "right"}) {
            const bool right = QByteArray(side) == "right";
            for (int folder = 0; folder < kFolders; ++folder) {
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
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
    }

    void cleanupTestCase() {
        m_session.terminate();
        // A million files take longer to remove than a test may take to end after its last case.
        QVERIFY(m_trees.remove());
    }

    void compareAgainstRcloneCheck() {
        // Warms the disk cache for both.
        rcloneCheck();
        QList<double> firstCheck;
        QList<double> first;
        QList<double> firstPauses;
        QList<double> laterCheck;
        QList<double> later;
        QList<double> laterPauses;
        QList<double> rcdCold;
        QList<double> rcdWarm;
        for (int start = 0; start < runCount(); ++start) {
            const auto [cold, warm] = rcloneListColdThenWarm();
            rcdCold.append(cold);
            rcdWarm.append(warm);
            const QString log = m_trees.filePath(QStringLiteral("program-%1.log").arg(start));
            m_session.setStandardErrorFile(log);
            // Every start is a first one: no tabs kept from the last.
            QFile::remove(DesktopSession::settingsPath());
            QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
            QVERIFY(QTest::qWaitFor(
                [&] { return m_session.openRemoteFromCard(QStringLiteral("right")); }, 30000));
            QVERIFY2(m_session.openRemoteFromPlus(0, QStringLiteral("left"), QStringLiteral("g0")),
                     qPrintable(m_session.lastError()));
            if (!m_session.named(QStringLiteral("ribbonCompare")))
                QVERIFY(m_session.clickNamed(QStringLiteral("menuTabHome")));
            QTRY_VERIFY(m_session.named(QStringLiteral("ribbonCompare")));

            // The first compare after the start opens the compare window.
            firstCheck.append(rcloneCheck());
            const QString profiles =
                start == 0 ? qEnvironmentVariable("NIMBARA_BENCH_PERF") : QString();
            const auto profile = [&](const char *name) {
                return profiles.isEmpty() ? QString()
                                          : QDir(profiles).filePath(QLatin1String(name));
            };
            compareOnce(m_session.named(QStringLiteral("ribbonCompare"))->center(), first,
                        firstPauses, profile("first.data"));
            if (QTest::currentTestFailed())
                return;
            if (start == 0)
                m_session.screenshot(QStringLiteral("bench-compare-window"));
            laterCheck.append(rcloneCheck());
            compareOnce(m_session.named(QStringLiteral("compareStopReload"))->center(), later,
                        laterPauses, profile("later.data"));
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_session.terminate());
            qInfo().noquote() << QStringLiteral("start %1: first %2 s (rclone check %3 s), later "
                                                "%4 s (rclone check %5 s); a fresh rclone rcd "
                                                "lists both trees in %6 s, then in %7 s (%8)")
                                     .arg(start + 1)
                                     .arg(first.last(), 0, 'f', 2)
                                     .arg(firstCheck.last(), 0, 'f', 2)
                                     .arg(later.last(), 0, 'f', 2)
                                     .arg(laterCheck.last(), 0, 'f', 2)
                                     .arg(cold, 0, 'f', 2)
                                     .arg(warm, 0, 'f', 2)
                                     .arg(loadText());
            for (const QString &line : compareLogLines(log))
                qInfo().noquote() << "  " << line;
        }
        qInfo().noquote() << QStringLiteral("%1 files a side: %2 different, %3 the same (rclone "
                                            "check); %4")
                                 .arg(kFolders * 100)
                                 .arg(m_rcloneDiffering)
                                 .arg(m_rcloneMatching)
                                 .arg(loadText());
        const auto report = [](const char *what, const QList<double> &ours,
                               const QList<double> &check, const QList<double> &pauses) {
            qInfo().noquote() << QStringLiteral("%1: the program %2, rclone check --size-only %3 "
                                                "(min / median / max) = %4 x at the median; "
                                                "longest window pause %5")
                                     .arg(QLatin1String(what), secondsText(ours),
                                          secondsText(check))
                                     .arg(median(ours) / median(check), 0, 'f', 2)
                                     .arg(pauseText(pauses));
        };
        report("first compare after a start", first, firstCheck, firstPauses);
        report("later compare (Reload)", later, laterCheck, laterPauses);
        qInfo().noquote() << QStringLiteral("a fresh rclone rcd listing both trees at once: first "
                                            "%1, second %2")
                                 .arg(secondsText(rcdCold), secondsText(rcdWarm));
    }
};

NIMBARA_TEST_MAIN(BenchCompare)
#include "bench_compare.moc"
