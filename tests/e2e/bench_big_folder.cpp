// The built program on a fresh HOME under Xvfb opens a flat folder of 100,000 files again and
// again with the real pointer: the time from the double-click to the first paint of the list
// holding every row, paired with the same operations/list made raw with curl (and through the
// program's transport) on an rclone of our own over the same folder, and the program's resident
// memory after each visit. The program's own rclone is asked the same with curl only after the
// last visit: asked right before a visit, it would meet the program warmed by the same answer. Then
// it expands folders of 10,000 sub-folders in the tree: the click on the chevron to the first paint
// with all of them, paired with the raw dirsOnly listing. Prints figures only. NIMBARA_BENCH_RUNS
// sets the number of visits (default 10), NIMBARA_BENCH_FILES the size of the flat folder (default
// 100,000; at most one tree of a million at a time on a shared machine; a million also needs
// QTEST_FUNCTION_TIMEOUT raised, each visit takes minutes).
#include "core/files/folder_listing.h"
#include "core/platform/process_control.h"
#include "core/rc/api.h"
#include "core/settings/secure_shared_preferences.h"
#include "support/desktop_session.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace nimbara::test;

namespace {

int fileCount() {
    return qEnvironmentVariableIsSet("NIMBARA_BENCH_FILES")
               ? std::max(1000, qEnvironmentVariableIntValue("NIMBARA_BENCH_FILES"))
               : 100000;
}
const int kFiles = fileCount();
constexpr int kSubfolders = 10000;
constexpr int kTreeVisits = 5;

int visitCount() {
    return qEnvironmentVariableIsSet("NIMBARA_BENCH_RUNS")
               ? std::max(1, qEnvironmentVariableIntValue("NIMBARA_BENCH_RUNS"))
               : 10;
}

QString spreadText(QList<double> values, const char *unit) {
    std::sort(values.begin(), values.end());
    return QStringLiteral("%1 / %2 / %3 %4")
        .arg(values.first(), 0, 'f', values.first() < 10 ? 2 : 0)
        .arg(values[values.size() / 2], 0, 'f', values.first() < 10 ? 2 : 0)
        .arg(values.last(), 0, 'f', values.first() < 10 ? 2 : 0)
        .arg(QLatin1String(unit));
}

// The machine's load average (1, 5 and 15 minutes): every figure is read beside it.
QString loadText() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load unknown");
    return QStringLiteral("load ") +
           QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

class BenchBigFolder : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    RcloneServer m_raw;
    QString m_programLog;
    // When the last curl's first byte came (rclone has built the whole answer by then).
    qint64 m_lastFirstByteMs = -1;

    qint64 residentKb() {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_session.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // Resident memory once it has stopped falling (the program frees a left folder on its own
    // listing thread, then hands the memory back): steady for two seconds, since freeing a
    // million entries leaves the figure unchanged until the very end.
    qint64 settledResidentKb() {
        qint64 last = residentKb();
        QElapsedTimer steady;
        steady.start();
        QElapsedTimer waited;
        waited.start();
        QTest::qWaitFor(
            [&] {
                const qint64 now = residentKb();
                if (std::abs(now - last) >= 512)
                    steady.restart();
                last = now;
                return steady.elapsed() >= 2000 || waited.elapsed() > 30000;
            },
            40000);
        return last;
    }

    // The remote's list: the cards open it in the right-hand panel, beside the local disk.
    std::optional<ProbeWidget> fileList() {
        const QList<ProbeWidget> lists = m_session.widgets(QStringLiteral("FileListTable"));
        const auto rightmost =
            std::max_element(lists.begin(), lists.end(),
                             [](const auto &a, const auto &b) { return a.rect.x() < b.rect.x(); });
        return rightmost == lists.end() ? std::nullopt : std::optional<ProbeWidget>(*rightmost);
    }

    // The list's summary counts every file of the big folder.
    bool summaryCountsAll() {
        static const QRegularExpression grouping(QStringLiteral("[,.\\x{a0} ]"));
        for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
            if (label.text.endsWith(QStringLiteral(" files")) || label.text.contains(" files,"))
                if (QString(label.text)
                        .remove(grouping)
                        .startsWith(QString::number(kFiles) + QStringLiteral("files")))
                    return true;
        return false;
    }

    std::optional<ProbeWidget> tree() {
        const QList<ProbeWidget> trees = m_session.widgets(QStringLiteral("ExplorerTreeView"));
        const auto rightmost =
            std::max_element(trees.begin(), trees.end(),
                             [](const auto &a, const auto &b) { return a.rect.x() < b.rect.x(); });
        return rightmost == trees.end() ? std::nullopt : std::optional<ProbeWidget>(*rightmost);
    }

    // Milliseconds from `start` (its clock) to the program's first paint the probe watched for.
    qint64 paintedSince(const QElapsedTimer &start, int timeoutMs) {
        qint64 at = -1;
        if (!QTest::qWaitFor([&] { return (at = m_session.paintedAt()) >= 0; }, timeoutMs))
            return -1;
        return at - start.msecsSinceReference();
    }

    // A double-click as two clicks, `timer` started between them: the program acts on the
    // second, and the pause xdotool leaves between its own two clicks is not the program's.
    bool doubleClickRowTimed(const QString &text, QElapsedTimer &timer) {
        const auto list = fileList();
        if (!list)
            return false;
        const auto row = m_session.row(*list, text);
        if (!row || !m_session.click(row->pointAt(text)))
            return false;
        timer.start();
        return m_session.click(row->pointAt(text));
    }

    // Every entry of the big folder (and the ".." row) is in the list.
    bool allRowsIn() {
        const auto list = fileList();
        return list && m_session.rowCount(*list) == kFiles + 1;
    }

    // The address of the program's own rclone (a child of the program that serves rc).
    QString ownRcloneUrl() {
        const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
        for (const QString &entry : pids) {
            bool number = false;
            const qint64 pid = entry.toLongLong(&number);
            if (!number || ProcessControl::parentOf(pid) != m_session.pid())
                continue;
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (!cmdline.open(QIODevice::ReadOnly))
                continue;
            const QList<QByteArray> args = cmdline.readAll().split('\0');
            if (!args.contains("rcd"))
                continue;
            for (const QByteArray &arg : args)
                if (arg.startsWith("--rc-addr="))
                    return QStringLiteral("http://") + QString::fromUtf8(arg.mid(10));
        }
        return {};
    }

    // The program's debug lines about listings, from its log.
    QStringList listingLogLines() {
        QFile file(m_programLog);
        QStringList lines;
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            if (line.contains("Listing: ") || line.contains("File list: "))
                lines.append(QString::fromUtf8(line));
        return lines;
    }

    // Milliseconds of the same request made raw with curl, body read to the end; -1 on failure.
    // On the program's own rclone when `own`, else on ours.
    qint64 curlListingMs(const QString &bodyFile = QStringLiteral("body.json"), bool own = false) {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-K"), QStringLiteral("-")});
        if (!curl.waitForStarted(5000))
            return -1;
        // The credentials go in on stdin, not in the argument list.
        const QString config =
            QStringLiteral("url = \"%1/operations/list\"\n"
                           "user = \"%2:%3\"\n"
                           "header = \"Content-Type: application/json\"\n"
                           "data = \"@%4\"\n"
                           "output = \"/dev/null\"\n"
                           "write-out = \"%{http_code} %{time_total} %{time_starttransfer}\"\n")
                .arg(own ? ownRcloneUrl() : m_raw.url(),
                     own ? SecureSharedPreferences::getInstance()->rcUser() : m_raw.user(),
                     own ? SecureSharedPreferences::getInstance()->rcPassword() : m_raw.password(),
                     m_raw.rootDir() + "/" + (own ? QStringLiteral("own-") : QString()) + bodyFile);
        curl.write(config.toUtf8());
        curl.closeWriteChannel();
        if (!curl.waitForFinished(300000))
            return -1;
        const QStringList out = QString::fromUtf8(curl.readAllStandardOutput()).split(' ');
        if (out.size() != 3 || out.first() != QStringLiteral("200"))
            return -1;
        m_lastFirstByteMs = qint64(out[2].toDouble() * 1000);
        return qint64(out[1].toDouble() * 1000);
    }

    // The program's own lines about this visit's listings, its times counted from the click.
    void printPhases(qint64 clickedAt, qint64 shownMs) {
        static const QRegularExpression at(QStringLiteral(" at (-?\\d+)"));
        for (const QString &line : listingLogLines()) {
            const QRegularExpressionMatch first = at.match(line);
            if (!first.hasMatch() || first.captured(1).toLongLong() < clickedAt - 100)
                continue;
            QString text = line.mid(line.indexOf(QStringLiteral("Listing: ")) >= 0
                                        ? line.indexOf(QStringLiteral("Listing: "))
                                        : line.indexOf(QStringLiteral("File list: ")));
            QRegularExpressionMatch match;
            qsizetype from = 0;
            while ((match = at.match(text, from)).hasMatch()) {
                const qint64 value = match.captured(1).toLongLong();
                const QString shifted =
                    QStringLiteral(" +%1").arg(value < 0 ? -1 : value - clickedAt);
                text.replace(match.capturedStart(), match.capturedLength(), shifted);
                from = match.capturedStart() + shifted.size();
            }
            std::printf("    %s\n", qPrintable(text));
        }
        std::printf("    all rows painted +%lld\n", static_cast<long long>(shownMs));
    }

    // When the program's listing of the big folder got its first byte, from the click.
    qint64 programFirstByteMs(qint64 clickedAt) {
        static const QRegularExpression firstByte(
            QStringLiteral("\\|flat \\(folders only: 0\\) sent at (\\d+), first byte at (\\d+)"));
        qint64 found = -1;
        for (const QString &line : listingLogLines()) {
            const QRegularExpressionMatch match = firstByte.match(line);
            if (match.hasMatch() && match.captured(1).toLongLong() >= clickedAt - 100)
                found = match.captured(2).toLongLong() - clickedAt;
        }
        return found;
    }

    qint64 rawListingMs() {
        API::Json body = API::Json::object();
        body["fs"] = "src:";
        body["remote"] = "flat";
        body["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        API::RequestOptions options;
        options.headTimeLimit = false;
        QElapsedTimer timer;
        timer.start();
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
        return reply.status == 200 ? timer.elapsed() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        if (!m_session.startDisplay())
            QSKIP(qPrintable(m_session.lastError()));
        QVERIFY(m_raw.start());
        m_raw.useForRequests(QStringLiteral("bench"));
        const QString flat = m_raw.srcDir() + QStringLiteral("/flat");
        QVERIFY(QDir().mkpath(flat));
        QVERIFY(QDir().mkpath(m_raw.srcDir() + QStringLiteral("/small")));
        for (int i = 0; i < kFiles; ++i) {
            QFile file(flat + QStringLiteral("/file_%1.txt").arg(i, 6, 10, QChar('0')));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        for (int visit = 1; visit <= kTreeVisits; ++visit)
            for (int i = 0; i < kSubfolders; ++i)
                QVERIFY(QDir().mkpath(
                    m_raw.srcDir() +
                    QStringLiteral("/tenk%1/sub_%2").arg(visit).arg(i, 5, 10, QChar('0'))));
        const auto writeBody = [&](const QString &name, const char *folder, bool dirsOnly) {
            QFile body(m_raw.rootDir() + "/" + name);
            if (!body.open(QIODevice::WriteOnly))
                return false;
            API::Json request = API::Json::object();
            request["fs"] = "src:";
            request["remote"] = folder;
            request["opt"] = folder_listing::listOptions(dirsOnly, false, std::nullopt);
            return body.write(QByteArray::fromStdString(request.dump())) > 0;
        };
        QVERIFY(writeBody(QStringLiteral("body.json"), "flat", false));
        {
            // The same listing as the program asks of its own rclone, where the folder is "big:".
            QFile body(m_raw.rootDir() + QStringLiteral("/own-body.json"));
            QVERIFY(body.open(QIODevice::WriteOnly));
            API::Json request = API::Json::object();
            request["fs"] = "big:";
            request["remote"] = "flat";
            request["opt"] = folder_listing::listOptions(false, false, std::nullopt);
            QVERIFY(body.write(QByteArray::fromStdString(request.dump())) > 0);
        }
        for (int visit = 1; visit <= kTreeVisits; ++visit)
            QVERIFY(writeBody(QStringLiteral("tenk%1.json").arg(visit),
                              QStringLiteral("tenk%1").arg(visit).toUtf8().constData(), true));
        DesktopSession::writeRcloneConfig({{"big", m_raw.srcDir()}});
        // Where each visit's time went, from the program's own debug lines.
        m_programLog = m_raw.rootDir() + QStringLiteral("/program.log");
        m_session.setEnvironment(QStringLiteral("NIMBARA_LOG_STDERR"), QStringLiteral("1"));
        m_session.setStandardErrorFile(m_programLog);
        QVERIFY2(m_session.launch(), qPrintable(m_session.lastError()));
    }

    void cleanupTestCase() {
        QVERIFY2(m_session.terminate(), qPrintable(m_session.lastError()));
        API::setConnectionSource({});
    }

    void visitTheBigFolder() {
        QVERIFY2(QTest::qWaitFor(
                     [&] { return m_session.openRemoteFromCard(QStringLiteral("big")); }, 60000),
                 "the remote cards were not shown");
        if (!QTest::qWaitFor(
                [&] { return fileList() && m_session.row(*fileList(), QStringLiteral("small")); },
                60000)) {
            m_session.screenshot(QStringLiteral("big-folder-not-opened"));
            QFAIL("the remote did not open");
        }
        const qint64 rssAtStart = settledResidentKb();

        QList<double> raw, own, transport, shown, ratio, rss, pauses, leaving;
        int withinBudget = 0;
        int withinOwnBudget = 0;
        QList<double> ownRatio, afterFirstByte;
        for (int visit = 0; visit < visitCount(); ++visit) {
            const qint64 rawMs = curlListingMs();
            QVERIFY(rawMs >= 0);
            const qint64 transportMs = rawListingMs();
            QVERIFY(transportMs >= 0);
            const qint64 rawFirstByteMs = m_lastFirstByteMs;
            QElapsedTimer timer;
            QVERIFY(m_session.watchPaint(*fileList(), kFiles + 1));
            // On a loaded machine xdotool's two clicks may come too far apart to be a
            // double-click: the list then never starts loading, and the pair is clicked again.
            bool opened = false;
            for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
                m_session.takeLongestPause();
                QVERIFY(doubleClickRowTimed(QStringLiteral("flat"), timer));
                opened = QTest::qWaitFor(
                    [&] { return fileList() && m_session.rowCount(*fileList()) != 8; }, 3000);
            }
            QVERIFY(opened);
            // The first paint with every row, not the summary (set after the first rows).
            const qint64 shownMs = paintedSince(timer, 300000);
            QVERIFY(shownMs >= 0);
            const qint64 pauseMs = m_session.takeLongestPause();
            QVERIFY(allRowsIn());
            QVERIFY(summaryCountsAll());
            if (visit == 0)
                m_session.screenshot(QStringLiteral("big-folder-shown"));

            // The row is found first: reading thousands of rows holds the window itself.
            const auto up = m_session.row(*fileList(), QStringLiteral(".."));
            QVERIFY(up);
            m_session.takeLongestPause();
            QVERIFY(m_session.doubleClick(up->pointAt(QStringLiteral(".."))));
            // Only the row count is asked meanwhile: reading rows holds the window itself.
            QTRY_VERIFY_WITH_TIMEOUT(fileList() && m_session.rowCount(*fileList()) < 100, 60000);
            const qint64 leavingPauseMs = m_session.takeLongestPause();
            QTRY_VERIFY_WITH_TIMEOUT(
                fileList() && m_session.row(*fileList(), QStringLiteral("small")), 60000);
            rss.append(double(settledResidentKb()) / 1024.0);
            pauses.append(double(pauseMs));
            leaving.append(double(leavingPauseMs));
            raw.append(double(rawMs));
            transport.append(double(transportMs));
            shown.append(double(shownMs));
            ratio.append(double(shownMs) / double(std::max<qint64>(rawMs, 1)));
            if (shownMs <= rawMs * 13 / 10 + 150)
                ++withinBudget;
            // What the program adds once rclone has built its answer.
            afterFirstByte.append(
                double(shownMs - programFirstByteMs(timer.msecsSinceReference())));
            std::printf(
                "visit %2d: raw %5lld ms, all files painted %5lld ms (%.2fx), longest pause "
                "%4lld ms, leaving %4lld ms, RSS after leaving %.0f MB (%s)\n",
                visit + 1, static_cast<long long>(rawMs), static_cast<long long>(shownMs),
                ratio.last(), static_cast<long long>(pauseMs),
                static_cast<long long>(leavingPauseMs), rss.last(), qPrintable(loadText()));
            std::printf("    curl's first byte: raw +%lld\n",
                        static_cast<long long>(rawFirstByteMs));
            printPhases(timer.msecsSinceReference(), shownMs);
            std::fflush(stdout);
        }
        m_session.screenshot(QStringLiteral("big-folder-left"));
        // The program's own rclone, asked as often as it was visited, once no visit follows.
        for (int round = 0; round < visitCount(); ++round) {
            const qint64 ownMs = curlListingMs(QStringLiteral("body.json"), true);
            QVERIFY(ownMs >= 0);
            own.append(double(ownMs));
        }
        for (const double shownMs : std::as_const(shown)) {
            ownRatio.append(shownMs / std::max(median(own), 1.0));
            if (shownMs <= median(own) * 1.3 + 150)
                ++withinOwnBudget;
        }

        const double budget = median(raw) * 1.3 + 150;
        // The worst visit is judged, not the last one only.
        const double grown =
            *std::max_element(rss.begin(), rss.end()) / (double(rssAtStart) / 1024.0);
        std::printf("%d files, %d paired visits in the built program (min / median / max), "
                    "%s:\n",
                    kFiles, int(raw.size()), qPrintable(loadText()));
        std::printf("  raw operations/list       %s (curl)\n", qPrintable(spreadText(raw, "ms")));
        std::printf("  the same on the program's own rclone after the visits %s (curl)\n",
                    qPrintable(spreadText(own, "ms")));
        std::printf("  the program's transport   %s\n", qPrintable(spreadText(transport, "ms")));
        std::printf("  double-click to all rows painted %s\n", qPrintable(spreadText(shown, "ms")));
        std::printf("  shown / raw               %s\n", qPrintable(spreadText(ratio, "x")));
        std::printf("  goal 1.3 x raw + 150 ms: median %s (%.0f ms against %.0f ms); %d of %d "
                    "within\n",
                    median(shown) <= budget ? "within" : "OVER", median(shown), budget,
                    withinBudget, int(raw.size()));
        std::printf("  shown / the program's rclone (its median) %s; %d of %d within 1.3 x it + "
                    "150 ms\n",
                    qPrintable(spreadText(ownRatio, "x")), withinOwnBudget, int(raw.size()));
        std::printf("  the program's first byte to all rows painted %s\n",
                    qPrintable(spreadText(afterFirstByte, "ms")));
        std::printf("  longest pause             %s; while leaving %s; goal 50 ms: %s\n",
                    qPrintable(spreadText(pauses, "ms")), qPrintable(spreadText(leaving, "ms")),
                    std::max(*std::max_element(pauses.begin(), pauses.end()),
                             *std::max_element(leaving.begin(), leaving.end())) <= 50
                        ? "within"
                        : "OVER");
        std::printf("  RSS at start %.0f MB, after leaving: %s; worst visit %.2fx, goal "
                    "1.2x: %s\n",
                    double(rssAtStart) / 1024.0, qPrintable(spreadText(rss, "MB")), grown,
                    grown <= 1.2 ? "within" : "OVER");
    }

    // Each visit expands a folder of its own: a folder listed once is not listed again when
    // it is opened again.
    void expandTenThousandSubfolders() {
        QList<double> raw, shown, over;
        // From the last folder back: the probe reads the tree's rows in order, and the folders
        // already expanded (and shut) come after the one looked for.
        for (int visit = kTreeVisits; visit >= 1; --visit) {
            const QString name = QStringLiteral("tenk%1").arg(visit);
            const qint64 rawMs = curlListingMs(name + QStringLiteral(".json"));
            QVERIFY(rawMs >= 0);
            std::optional<ProbeRow> row;
            QTRY_VERIFY_WITH_TIMEOUT(tree() && (row = m_session.row(*tree(), name)), 30000);
            QVERIFY(m_session.watchPaint(*tree(), kSubfolders, name));
            // The chevron sits just left of the row's text.
            const QPoint chevron(row->rect.left() - 11, row->rect.center().y());
            QElapsedTimer timer;
            timer.start();
            QVERIFY(m_session.click(chevron));
            const qint64 shownMs = paintedSince(timer, 120000);
            QVERIFY(shownMs >= 0);
            if (visit == 1)
                m_session.screenshot(QStringLiteral("big-folder-tree-expanded"));
            // Shut again, so that each visit meets the same tree.
            QVERIFY(m_session.click(chevron));
            raw.append(double(rawMs));
            shown.append(double(shownMs));
            over.append(double(shownMs - rawMs));
            std::printf("expand %d: raw dirsOnly %4lld ms, click to all %d painted %4lld ms\n",
                        visit, static_cast<long long>(rawMs), kSubfolders,
                        static_cast<long long>(shownMs));
            std::fflush(stdout);
        }
        std::printf("tree: expand a folder of %d sub-folders, %d paired visits (min / median / "
                    "max):\n",
                    kSubfolders, int(raw.size()));
        std::printf("  raw dirsOnly list         %s (curl)\n", qPrintable(spreadText(raw, "ms")));
        std::printf("  click to all painted      %s\n", qPrintable(spreadText(shown, "ms")));
        std::printf("  beyond raw                %s; goal raw + 150 ms: %s\n",
                    qPrintable(spreadText(over, "ms")),
                    *std::max_element(over.begin(), over.end()) <= 150 ? "every visit within"
                                                                       : "OVER");
    }
};

NIMBARA_TEST_GUI_MAIN(BenchBigFolder)
#include "bench_big_folder.moc"
