#include "core/base/listing_worker.h"
#include "core/files/entry_icons.h"
#include "core/files/folder_listing.h"
#include "core/files/listing_answer.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <array>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace nimbara::test;

namespace {
// Bytes the program holds on its heap (freed memory the allocator keeps is not counted).
qint64 heapInUse() {
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    return qint64(info.uordblks + info.hblkhd);
#else
    return 0;
#endif
}
} // namespace

// A flat folder of 100,000 files listed through the service, against the same operations/list
// (the same body) made raw with curl on the same server, in paired rounds. Prints figures and
// whether they meet their goals; run with `ctest -L bench`.
class BenchListing : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 100000;
    static constexpr int kRounds = 5;

    RcloneServer m_server;
    QByteArray m_body;

    // Seconds curl spent on the whole exchange, body included; -1 on failure.
    double curlSeconds() {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-K"), QStringLiteral("-")});
        if (!curl.waitForStarted(5000)) {
            return -1;
        }
        // The credentials go in on stdin, not in the argument list.
        const QString config = QStringLiteral("url = \"%1/operations/list\"\n"
                                              "user = \"%2:%3\"\n"
                                              "header = \"Content-Type: application/json\"\n"
                                              "data = \"@%4\"\n"
                                              "output = \"/dev/null\"\n"
                                              "write-out = \"%{http_code} %{time_total}\"\n")
                                   .arg(m_server.url(), m_server.user(), m_server.password(),
                                        m_server.rootDir() + "/body.json");
        curl.write(config.toUtf8());
        curl.closeWriteChannel();
        if (!curl.waitForFinished(300000)) {
            return -1;
        }
        const QStringList out = QString::fromUtf8(curl.readAllStandardOutput()).split(' ');
        if (out.size() != 2 || out.first() != QStringLiteral("200")) {
            qWarning() << "curl:" << out << curl.readAllStandardError();
            return -1;
        }
        return out.last().toDouble();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));

        const QString dir = m_server.srcDir() + "/flat";
        QVERIFY(QDir().mkpath(dir));
        for (int i = 0; i < kFiles; ++i) {
            QFile file(dir + QStringLiteral("/file-%1.%2")
                                 .arg(i, 6, 10, QLatin1Char('0'))
                                 .arg(i % 4 == 0   ? "txt"
                                      : i % 4 == 1 ? "jpg"
                                      : i % 4 == 2 ? "json"
                                                   : "bin"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QFile body(m_server.rootDir() + "/body.json");
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(R"({"fs":"src:","remote":"flat","opt":{"showOrigIDs":true,"showHash":false,)"
                   R"("dirsOnly":false,"filesOnly":false}})");
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void flatFolderOf100000() {
        FileItemPtr folder =
            FileItem::make(true, QStringLiteral("inode/directory"), {}, "flat", "flat", -1);
        folder->Remote = QStringLiteral("src");

        API::Json body = API::Json::object();
        body["fs"] = "src:";
        body["remote"] = "flat";
        body["opt"] = folder_listing::listOptions(false, false, std::nullopt);
        API::RequestOptions options;
        options.headTimeLimit = false;
        QList<double> service;
        QList<double> transport;
        QList<double> raw;
        QList<double> typing;
        double heapPerEntry = 0;
        for (int round = 0; round < kRounds; ++round) {
            // Paired: the raw request and the service in turn, the order swapped every round.
            const bool rawFirst = round % 2 == 0;
            if (rawFirst) {
                const double seconds = curlSeconds();
                QVERIFY(seconds > 0);
                raw.append(seconds);
            }
            const qint64 heapBefore = heapInUse();
            QElapsedTimer timer;
            timer.start();
            const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(folder, false));
            service.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(items.size(), kFiles);
            listingWorker().waitForDone();
            heapPerEntry = std::max(heapPerEntry, double(heapInUse() - heapBefore) / kFiles);

            // What a file list does per row besides the listing: icon and type text.
            timer.restart();
            for (const FileItemPtr &item : items) {
                getDisplayIcon(*item);
                getDisplayFileType(entry_icons::extensionOf(item->Name), item->MimeType);
            }
            typing.append(timer.nsecsElapsed() / 1e9);

            if (!rawFirst) {
                const double seconds = curlSeconds();
                QVERIFY(seconds > 0);
                raw.append(seconds);
            }
            // The program's own transport, answer not read.
            timer.restart();
            const API::Reply sent =
                QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
            transport.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(sent.status, 200);
        }
        // The reading of one answer alone, on this thread.
        const API::Reply reply =
            QCoro::waitFor(API::post(QStringLiteral("operations/list"), body, options));
        QCOMPARE(reply.status, 200);
        QList<double> reading;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QList<FileItemPtr> items = parseListingAnswer(reply.body, {});
            reading.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(items.size(), kFiles);
        }
        QList<double> ratio;
        for (int i = 0; i < kRounds; ++i)
            ratio.append(service[i] / raw[i]);
        const auto spread = [](QList<double> values) {
            std::sort(values.begin(), values.end());
            return std::array<double, 3>{values.first(), values[values.size() / 2], values.last()};
        };
        const auto s = spread(service), r = spread(raw), q = spread(ratio), t = spread(typing),
                   p = spread(reading), n = spread(transport);
        qInfo("%d entries, %d paired rounds (min / median / max):", kFiles, kRounds);
        qInfo("  curl operations/list     %.3f / %.3f / %.3f s", r[0], r[1], r[2]);
        qInfo("  fetchChildFileItems      %.3f / %.3f / %.3f s", s[0], s[1], s[2]);
        qInfo("  the program's transport  %.3f / %.3f / %.3f s", n[0], n[1], n[2]);
        qInfo("  service / raw            %.2f / %.2f / %.2f x", q[0], q[1], q[2]);
        const double budget = r[1] * 1.3 + 0.150;
        qInfo("  goal 1.3 x raw + 150 ms: median %s (%.3f s against %.3f s)",
              s[1] <= budget ? "within" : "OVER", s[1], budget);
        qInfo("  heap per entry held      %.0f B, goal 400 B: %s", heapPerEntry,
              heapPerEntry <= 400 ? "within" : "OVER");
        qInfo("  reading the answer alone %.3f / %.3f / %.3f s (%lld MB)", p[0], p[1], p[2],
              static_cast<long long>(reply.body.size() >> 20));
        qInfo("  icons and type texts     %.3f / %.3f / %.3f s", t[0], t[1], t[2]);
    }

    // Many small questions in a row, as a compare or a tree of many folders asks them: through
    // the program's shared, kept-alive clients, against a client (and connection) made for each
    // request as before.
    void smallRequestsInARow() {
        constexpr int kRequests = 300;
        const QUrl url(m_server.url() + QStringLiteral("/rc/noop"));
        const QByteArray auth =
            "Basic " +
            (m_server.user() + QLatin1Char(':') + m_server.password()).toUtf8().toBase64();
        QList<double> shared;
        QList<double> fresh;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < kRequests; ++i) {
                const API::Reply reply =
                    QCoro::waitFor(API::post(QStringLiteral("rc/noop"), API::Json::object()));
                QCOMPARE(reply.status, 200);
            }
            shared.append(timer.nsecsElapsed() / 1e9 / kRequests * 1e3);

            timer.restart();
            for (int i = 0; i < kRequests; ++i) {
                auto *manager = new QNetworkAccessManager();
                QNetworkRequest request(url);
                request.setRawHeader("Authorization", auth);
                request.setRawHeader("Content-Type", "application/json");
                QNetworkReply *reply = manager->post(request, QByteArray("{}"));
                QEventLoop loop;
                connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
                if (!reply->isFinished())
                    loop.exec();
                QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
                reply->readAll();
                reply->deleteLater();
                manager->deleteLater();
            }
            fresh.append(timer.nsecsElapsed() / 1e9 / kRequests * 1e3);
        }
        std::sort(shared.begin(), shared.end());
        std::sort(fresh.begin(), fresh.end());
        qInfo("%d small requests in a row, %d rounds, per request (min / median / max):", kRequests,
              kRounds);
        qInfo("  a client per request     %.2f / %.2f / %.2f ms", fresh.first(), fresh[kRounds / 2],
              fresh.last());
        qInfo("  shared kept clients      %.2f / %.2f / %.2f ms", shared.first(),
              shared[kRounds / 2], shared.last());
    }
};

NIMBARA_TEST_MAIN(BenchListing)
#include "bench_listing.moc"
