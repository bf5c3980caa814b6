#include "core/base/listing_worker.h"
#include "core/files/folder_listing.h"
#include "core/rc/api.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_model.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <unistd.h>

using namespace nimbara::test;

namespace {

qint64 residentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Bytes the program holds on its heap (freed memory the allocator keeps is not counted).
qint64 heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return -1;
#endif
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spreadOf(QList<double> values) {
    std::sort(values.begin(), values.end());
    return {values.first(), values[values.size() / 2], values.last()};
}

// The machine's load average (1, 5 and 15 minutes): every figure is read beside it.
QString loadText() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("load unknown");
    return QStringLiteral("load ") +
           QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

const char *verdict(bool within) {
    return within ? "within" : "OVER";
}

} // namespace

// A flat folder of 100,000 files opened in the list, paired in each round with the same
// operations/list request made raw with curl and through the program's own transport. The raw
// requests go to a second rclone over a copy of the folder: asked of the list's own rclone right
// before a visit, they would meet the list warmed by the same answer.
// Prints each figure beside its baseline and its goal; run with `ctest -L bench`.
class BenchFileList : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    // Serves the raw requests only.
    RcloneServer m_raw;
    static constexpr int kFiles = 100000;
    static constexpr int kDefaultVisits = 10;

    // Milliseconds of one listing of `flat` through the program's own transport, as the
    // listing service sends it (answer not parsed).
    qint64 transportMs() {
        API::Json body = API::Json::object();
        body["fs"] = API::prepareFs(QStringLiteral("src")).toStdString();
        body["remote"] = "flat";
        body["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        API::RequestOptions options;
        options.headTimeLimit = false;
        options.connection = m_raw.connection();
        QElapsedTimer timer;
        timer.start();
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
        const qint64 ms = timer.elapsed();
        return reply.status == 200 && reply.body.size() > kFiles * 100 ? ms : -1;
    }

    // Milliseconds of the same request made raw with curl, body read to the end; -1 on failure.
    qint64 rawListingMs() {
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

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        QVERIFY(m_raw.start());
        m_server.useForRequests(QStringLiteral("bench"));
        for (const QString &src : {m_server.srcDir(), m_raw.srcDir()}) {
            const QString dir = src + "/flat";
            QVERIFY(QDir().mkpath(dir));
            for (int i = 0; i < kFiles; ++i) {
                QFile file(dir + QStringLiteral("/file_%1.txt").arg(i, 6, 10, QChar('0')));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QVERIFY(QDir().mkpath(m_server.srcDir() + "/empty"));
        QFile body(m_raw.rootDir() + "/body.json");
        QVERIFY(body.open(QIODevice::WriteOnly));
        API::Json request = API::Json::object();
        request["fs"] = API::prepareFs(QStringLiteral("src")).toStdString();
        request["remote"] = "flat";
        request["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        body.write(QByteArray::fromStdString(request.dump()));
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void openHundredThousand() {
        QWidget window;
        window.resize(1000, 700);
        ExplorerFileList::Context context;
        context.rootItems = {RemoteItem("src", "alias")};
        context.selectedRemoteItem = context.rootItems.first();
        context.parent = &window;
        auto *list = new ExplorerListView(context);
        list->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const auto folderItem = [](const QString &path) {
            FileItemPtr folder = FileItem::make(true, {}, {}, path, path, -1);
            folder->Remote = "src";
            folder->remoteItem = std::make_shared<RemoteItem>("src", "alias");
            return folder;
        };
        // Shows `path` and waits for every row; the longest event-loop gap meanwhile.
        const auto open = [&](const QString &path, qint64 *longestPause) {
            qint64 longest = 0;
            QElapsedTimer pulse;
            QTimer beat;
            beat.setInterval(0);
            connect(&beat, &QTimer::timeout, this,
                    [&] { longest = std::max(longest, pulse.restart()); });
            QSignalSpy loaded(list, &ExplorerListView::loaded);
            pulse.start();
            beat.start();
            list->setCurrentFolder(folderItem(path));
            const bool ok = loaded.wait(300000) &&
                            (!list->model()->isFilling() ||
                             QSignalSpy(list->model(), &FileListModel::filled).wait(300000));
            beat.stop();
            if (longestPause)
                *longestPause = longest;
            return ok;
        };
        // After leaving: the release the list asks for has run.
        const auto settle = [] {
            listingWorker().waitForDone();
            QApplication::processEvents();
        };

        QVERIFY(open(QStringLiteral("empty"), nullptr));
        settle();
        const qint64 rssAtStart = residentBytes();
        const qint64 heapAtStart = heapInUse();

        // BENCH_VISITS shortens a run under a profiler.
        const int kVisits = qEnvironmentVariableIntValue("BENCH_VISITS") > 0
                                ? qEnvironmentVariableIntValue("BENCH_VISITS")
                                : kDefaultVisits;
        QList<double> raw, transport, rows, ratio, pauses, leaving;
        QList<qint64> rssAfterLeaving;
        qint64 heapShown = 0;
        qint64 heapLeft = 0;
        int withinBudget = 0;
        for (int visit = 0; visit < kVisits; ++visit) {
            // Paired: the visit and its leaving, then the raw request and the program's transport
            // (on the other rclone).
            qint64 pause = 0;
            QElapsedTimer total;
            total.start();
            QVERIFY(open(QStringLiteral("flat"), &pause));
            const qint64 rowsMs = total.elapsed();
            QCOMPARE(list->model()->rowCount(), kFiles + 1);
            settle();
            heapShown = std::max(heapShown, heapInUse());

            // Leaving: the window's longest pause while the large listing goes.
            qint64 leavePause = 0;
            QVERIFY(open(QStringLiteral("empty"), &leavePause));
            settle();
            rssAfterLeaving.append(residentBytes());
            leaving.append(double(leavePause));
            heapLeft = heapInUse() - heapAtStart;

            const qint64 rawMs = rawListingMs();
            QVERIFY(rawMs >= 0);
            const qint64 transportOnly = transportMs();
            QVERIFY(transportOnly >= 0);
            settle();

            raw.append(double(rawMs));
            transport.append(double(transportOnly));
            rows.append(double(rowsMs));
            ratio.append(double(rowsMs) / double(std::max<qint64>(rawMs, 1)));
            pauses.append(double(pause));
            if (rowsMs <= rawMs * 13 / 10 + 150)
                ++withinBudget;
            std::printf(
                "visit %2d: raw %5lld ms, all rows %5lld ms (%.2fx), longest pause "
                "%4lld ms, leaving %4lld ms, RSS after leaving %lld MB (%s)\n",
                visit + 1, static_cast<long long>(rawMs), static_cast<long long>(rowsMs),
                ratio.last(), static_cast<long long>(pause), static_cast<long long>(leavePause),
                static_cast<long long>(rssAfterLeaving.last() >> 20), qPrintable(loadText()));
        }

        const Spread r = spreadOf(raw), a = spreadOf(rows), q = spreadOf(ratio),
                     p = spreadOf(pauses), t = spreadOf(transport), l = spreadOf(leaving);
        const double budget = r.median * 1.3 + 150;
        std::printf("%d entries, %d paired visits (min / median / max), %s:\n", kFiles, kVisits,
                    qPrintable(loadText()));
        std::printf("  raw operations/list  %6.0f / %6.0f / %6.0f ms (curl)\n", r.min, r.median,
                    r.max);
        std::printf("  program's transport  %6.0f / %6.0f / %6.0f ms\n", t.min, t.median, t.max);
        std::printf("  all rows shown       %6.0f / %6.0f / %6.0f ms\n", a.min, a.median, a.max);
        std::printf("  rows / raw           %6.2f / %6.2f / %6.2f x\n", q.min, q.median, q.max);
        std::printf("  goal 1.3 x raw + 150 ms: median %s (%.0f ms against %.0f ms); %d of %d "
                    "visits within\n",
                    verdict(a.median <= budget), a.median, budget, withinBudget, kVisits);
        std::printf("  longest pause        %6.0f / %6.0f / %6.0f ms, goal 50 ms: %s\n", p.min,
                    p.median, p.max, verdict(p.max <= 50));
        std::printf("  pause when leaving   %6.0f / %6.0f / %6.0f ms, goal 50 ms: %s\n", l.min,
                    l.median, l.max, verdict(l.max <= 50));
        const double perEntry = double(heapShown - heapAtStart) / kFiles;
        std::printf("  heap per entry shown %6.0f B, goal 400 B: %s\n", perEntry,
                    verdict(perEntry <= 400));
        // What stays after leaving is mostly the view's row table, which keeps its capacity.
        std::printf("  heap kept after leaving %6.0f B per entry\n", double(heapLeft) / kFiles);
        // Every visit is judged, not the last one only.
        const qint64 worst = *std::max_element(rssAfterLeaving.begin(), rssAfterLeaving.end());
        const int rssWithin =
            int(std::count_if(rssAfterLeaving.begin(), rssAfterLeaving.end(),
                              [&](qint64 rss) { return double(rss) <= 1.2 * double(rssAtStart); }));
        const double grown = double(worst) / double(rssAtStart);
        std::printf("  RSS at start %lld MB, after leaving: visit 1 %lld MB, last %lld MB, worst "
                    "%lld MB (%.2fx); goal 1.2x: %s, %d of %d visits within\n",
                    static_cast<long long>(rssAtStart >> 20),
                    static_cast<long long>(rssAfterLeaving.first() >> 20),
                    static_cast<long long>(rssAfterLeaving.last() >> 20),
                    static_cast<long long>(worst >> 20), grown, verdict(grown <= 1.2), rssWithin,
                    kVisits);
    }
};

NIMBARA_TEST_GUI_MAIN(BenchFileList)
#include "bench_file_list.moc"
