#include "core/files/unicode_twins.h"
#include "core/rc/api.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace nimbara::test;

namespace {

QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

// What the look for look-alike names costs before a folder transfer starts: a tree of 100,000
// files in 1,000 folders walked with one recursive listing, against the same listing asked raw
// (its body held whole, nothing read), in paired rounds; and the longest time the calling
// thread's event loop waited meanwhile, since the answer is read on a thread of its own.
class BenchUnicodeTwins : public QObject {
    Q_OBJECT

    static constexpr int kFolders = 1000;
    static constexpr int kFilesPerFolder = 100;
    static constexpr int kRounds = 5;

    RcloneServer m_server;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));
        for (int d = 0; d < kFolders; ++d) {
            const QString dir = m_server.srcDir() + QStringLiteral("/tree/folder-%1").arg(d);
            QVERIFY(QDir().mkpath(dir));
            for (int f = 0; f < kFilesPerFolder; ++f) {
                QFile file(dir + QStringLiteral("/file-%1.txt").arg(f));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        // One pair, so that the walk has something to find.
        QVERIFY(QDir().mkpath(m_server.srcDir() + QStringLiteral("/tree/caf\u00e9")));
        QVERIFY(QDir().mkpath(m_server.srcDir() + QStringLiteral("/tree/cafe\u0301")));
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void treeOf100000Files() {
        QList<double> walks;
        QList<double> raws;
        QList<qint64> pauses;
        for (int round = 0; round < kRounds; ++round) {
            nlohmann::ordered_json body = nlohmann::ordered_json::object();
            body["fs"] = "src:";
            body["remote"] = "tree";
            body["opt"] = nlohmann::ordered_json::object({{"recurse", true}});
            QElapsedTimer raw;
            raw.start();
            const API::Reply reply =
                QCoro::waitFor(API::post(QStringLiteral("operations/list"), body));
            raws.append(raw.nsecsElapsed() / 1e9);
            QVERIFY(reply.isOk());

            // The calling thread's longest wait between two turns of its event loop.
            QElapsedTimer sinceTick;
            qint64 longest = 0;
            QTimer tick;
            tick.setInterval(2);
            connect(&tick, &QTimer::timeout, this,
                    [&] { longest = std::max(longest, sinceTick.restart()); });
            sinceTick.start();
            tick.start();
            QElapsedTimer walk;
            walk.start();
            const UnicodeTwins::Finding finding = QCoro::waitFor(
                UnicodeTwins::find(QStringLiteral("src"), QStringLiteral("tree"), {}));
            walks.append(walk.nsecsElapsed() / 1e9);
            tick.stop();
            pauses.append(longest);
            QVERIFY2(finding.walked, qPrintable(finding.error));
            QCOMPARE(finding.paths, QStringList{QStringLiteral("caf\u00e9/")});
        }
        std::sort(walks.begin(), walks.end());
        std::sort(raws.begin(), raws.end());
        std::sort(pauses.begin(), pauses.end());
        qInfo("%d files in %d folders, %d paired rounds (min / median / max), load %s:",
              kFolders * kFilesPerFolder, kFolders, kRounds, loadAverage().constData());
        qInfo("  operations/list raw     %.3f / %.3f / %.3f s", raws.first(), raws.at(kRounds / 2),
              raws.last());
        qInfo("  look-alike walk         %.3f / %.3f / %.3f s", walks.first(),
              walks.at(kRounds / 2), walks.last());
        qInfo("  longest event-loop wait %lld / %lld / %lld ms", pauses.first(),
              pauses.at(kRounds / 2), pauses.last());
    }
};

NIMBARA_TEST_MAIN(BenchUnicodeTwins)
#include "bench_unicode_twins.moc"
