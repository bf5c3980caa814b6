#include "core/files/entry_icons.h"
#include "core/files/folder_listing.h"
#include "core/model/file_item.h"
#include "core/rc/api.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>

using namespace nimbara::test;

// A flat folder of 100,000 files listed through the service, against the same operations/list
// made raw with curl on the same server. Prints figures; run with `ctest -L bench`.
class BenchListing : public QObject {
    Q_OBJECT

    static constexpr int kFiles = 100000;
    static constexpr int kRounds = 3;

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

        QList<double> service;
        QList<double> raw;
        QList<double> typing;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QList<FileItemPtr> items = QCoro::waitFor(fetchChildFileItems(folder, false));
            service.append(timer.nsecsElapsed() / 1e9);
            QCOMPARE(items.size(), kFiles);

            // What a file list does per row besides the listing: icon and type text.
            timer.restart();
            for (const FileItemPtr &item : items) {
                getDisplayIcon(*item);
                getDisplayFileType(entry_icons::extensionOf(item->Name), item->MimeType);
            }
            typing.append(timer.nsecsElapsed() / 1e9);

            const double seconds = curlSeconds();
            QVERIFY(seconds > 0);
            raw.append(seconds);
        }
        std::sort(service.begin(), service.end());
        std::sort(raw.begin(), raw.end());
        std::sort(typing.begin(), typing.end());
        const int mid = kRounds / 2;
        qInfo("%d entries, median of %d rounds:", kFiles, kRounds);
        qInfo("  fetchChildFileItems      %.3f s", service[mid]);
        qInfo("  curl operations/list     %.3f s", raw[mid]);
        qInfo("  overhead of the service  %.3f s (%.2fx)", service[mid] - raw[mid],
              service[mid] / raw[mid]);
        qInfo("  icons and type texts     %.3f s", typing[mid]);
    }
};

NIMBARA_TEST_MAIN(BenchListing)
#include "bench_listing.moc"
