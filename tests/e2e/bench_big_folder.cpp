// The built program on a fresh HOME under Xvfb opens a flat folder of 100,000 files again and
// again with the real pointer: the time from the double-click to every row in the list, paired
// with the same operations/list made raw with curl (and through the program's transport) on an
// rclone of our own over the same folder, and the program's resident memory after each visit.
// Prints figures only.
// NIMBARA_BENCH_RUNS sets the number of visits (default 10).
#include "core/files/folder_listing.h"
#include "core/rc/api.h"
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

constexpr int kFiles = 100000;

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

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

class BenchBigFolder : public QObject {
    Q_OBJECT

    DesktopSession m_session;
    RcloneServer m_raw;

    qint64 residentKb() {
        QFile status(QStringLiteral("/proc/%1/status").arg(m_session.pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }

    // Resident memory once it has stopped falling (the program hands memory back on its own
    // listing thread after a large folder is left).
    qint64 settledResidentKb() {
        qint64 last = residentKb();
        int steady = 0;
        QElapsedTimer waited;
        waited.start();
        QTest::qWaitFor(
            [&] {
                const qint64 now = residentKb();
                steady = std::abs(now - last) < 512 ? steady + 1 : 0;
                last = now;
                return steady >= 5 || waited.elapsed() > 20000;
            },
            30000);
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
        static const QRegularExpression count(QStringLiteral("^100[,.\\x{a0} ]?000 files"));
        for (const ProbeWidget &label : m_session.widgets(QStringLiteral("QLabel")))
            if (count.match(label.text).hasMatch())
                return true;
        return false;
    }

    bool doubleClickRow(const QString &text) {
        const auto list = fileList();
        if (!list)
            return false;
        const auto row = m_session.row(*list, text);
        return row && m_session.doubleClick(row->pointAt(text));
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

    // Milliseconds of the same request made raw with curl, body read to the end; -1 on failure.
    qint64 curlListingMs() {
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
                           "write-out = \"%{http_code} %{time_total}\"\n")
                .arg(m_raw.url(), m_raw.user(), m_raw.password(), m_raw.rootDir() + "/body.json");
        curl.write(config.toUtf8());
        curl.closeWriteChannel();
        if (!curl.waitForFinished(300000))
            return -1;
        const QStringList out = QString::fromUtf8(curl.readAllStandardOutput()).split(' ');
        if (out.size() != 2 || out.first() != QStringLiteral("200"))
            return -1;
        return qint64(out.last().toDouble() * 1000);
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
        QFile body(m_raw.rootDir() + "/body.json");
        QVERIFY(body.open(QIODevice::WriteOnly));
        API::Json request = API::Json::object();
        request["fs"] = "src:";
        request["remote"] = "flat";
        request["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        body.write(QByteArray::fromStdString(request.dump()));
        body.close();
        DesktopSession::writeRcloneConfig({{"big", m_raw.srcDir()}});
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

        QList<double> raw, transport, shown, ratio, rss;
        int withinBudget = 0;
        for (int visit = 0; visit < visitCount(); ++visit) {
            const qint64 rawMs = curlListingMs();
            QVERIFY(rawMs >= 0);
            const qint64 transportMs = rawListingMs();
            QVERIFY(transportMs >= 0);
            QElapsedTimer timer;
            QVERIFY(doubleClickRowTimed(QStringLiteral("flat"), timer));
            // Every row, not the summary (which is set after the first rows).
            QVERIFY(QTest::qWaitFor([&] { return allRowsIn(); }, 300000));
            const qint64 shownMs = timer.elapsed();
            QVERIFY(summaryCountsAll());
            if (visit == 0)
                m_session.screenshot(QStringLiteral("big-folder-shown"));

            QVERIFY(doubleClickRow(QStringLiteral("..")));
            QTRY_VERIFY_WITH_TIMEOUT(
                fileList() && m_session.row(*fileList(), QStringLiteral("small")), 60000);
            rss.append(double(settledResidentKb()) / 1024.0);
            raw.append(double(rawMs));
            transport.append(double(transportMs));
            shown.append(double(shownMs));
            ratio.append(double(shownMs) / double(std::max<qint64>(rawMs, 1)));
            if (shownMs <= rawMs * 13 / 10 + 150)
                ++withinBudget;
            std::printf("visit %2d: raw %5lld ms, all files shown %5lld ms (%.2fx), RSS after "
                        "leaving %.0f MB\n",
                        visit + 1, static_cast<long long>(rawMs), static_cast<long long>(shownMs),
                        ratio.last(), rss.last());
            std::fflush(stdout);
        }
        m_session.screenshot(QStringLiteral("big-folder-left"));

        const double budget = median(raw) * 1.3 + 150;
        // The worst visit is judged, not the last one only.
        const double grown =
            *std::max_element(rss.begin(), rss.end()) / (double(rssAtStart) / 1024.0);
        std::printf("%d files, %d paired visits in the built program (min / median / max):\n",
                    kFiles, int(raw.size()));
        std::printf("  raw operations/list       %s (curl)\n", qPrintable(spreadText(raw, "ms")));
        std::printf("  the program's transport   %s\n", qPrintable(spreadText(transport, "ms")));
        std::printf("  double-click to all rows  %s\n", qPrintable(spreadText(shown, "ms")));
        std::printf("  shown / raw               %s\n", qPrintable(spreadText(ratio, "x")));
        std::printf("  goal 1.3 x raw + 150 ms: median %s (%.0f ms against %.0f ms); %d of %d "
                    "within\n",
                    median(shown) <= budget ? "within" : "OVER", median(shown), budget,
                    withinBudget, int(raw.size()));
        std::printf("  RSS at start %.0f MB, after leaving: %s; worst visit %.2fx, goal "
                    "1.2x: %s\n",
                    double(rssAtStart) / 1024.0, qPrintable(spreadText(rss, "MB")), grown,
                    grown <= 1.2 ? "within" : "OVER");
    }
};

NIMBARA_TEST_GUI_MAIN(BenchBigFolder)
#include "bench_big_folder.moc"
