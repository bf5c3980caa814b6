#include "core/rc/api.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_model.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <cstdio>

using namespace nimbara::test;

// Opens a flat folder of 100,000 files in the list and prints the time to the first rows and to
// all rows, beside a raw operations/list of the same folder, and the longest gap between two
// turns of the event loop while the list fills.
class BenchFileList : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    static constexpr int kFiles = 100000;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));
        const QString dir = m_server.srcDir() + "/flat";
        QDir().mkpath(dir);
        for (int i = 0; i < kFiles; ++i) {
            QFile file(dir + QStringLiteral("/file_%1.txt").arg(i, 6, 10, QChar('0')));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }

    void cleanupTestCase() { API::setConnectionSource({}); }

    void openHundredThousand() {
        // The raw listing, as the listing service asks for it.
        QElapsedTimer raw;
        raw.start();
        const QJsonObject answer = m_server.call(
            "operations/list", {{"fs", "src:"}, {"remote", "flat"}, {"opt", QJsonObject()}});
        const qint64 rawMs = raw.elapsed();
        QCOMPARE(int(answer.value("list").toArray().size()), kFiles);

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

        // The event loop's pulse: a 0 ms timer that notes the largest gap between two runs.
        qint64 longestPause = 0;
        QElapsedTimer pulse;
        QTimer beat;
        beat.setInterval(0);
        connect(&beat, &QTimer::timeout, this,
                [&] { longestPause = std::max(longestPause, pulse.restart()); });

        FileItemPtr folder = FileItem::make(true, {}, {}, "flat", "flat", -1);
        folder->Remote = "src";
        folder->remoteItem = std::make_shared<RemoteItem>("src", "alias");
        QSignalSpy loaded(list, &ExplorerListView::loaded);
        QElapsedTimer total;
        total.start();
        pulse.start();
        beat.start();
        list->setCurrentFolder(folder);
        QVERIFY(loaded.wait(120000));
        const qint64 firstRowsMs = total.elapsed();
        QApplication::processEvents(); // the first rows painted
        QSignalSpy filled(list->model(), &FileListModel::filled);
        if (list->model()->isFilling())
            QVERIFY(filled.wait(120000));
        const qint64 allRowsMs = total.elapsed();
        beat.stop();
        QCOMPARE(list->model()->rowCount(), kFiles + 1);

        std::printf("raw operations/list: %lld ms\n", static_cast<long long>(rawMs));
        std::printf("first rows:          %lld ms\n", static_cast<long long>(firstRowsMs));
        std::printf("all rows:            %lld ms (budget %lld ms)\n",
                    static_cast<long long>(allRowsMs),
                    static_cast<long long>(rawMs * 13 / 10 + 150));
        std::printf("longest pause:       %lld ms\n", static_cast<long long>(longestPause));
        QTest::setBenchmarkResult(allRowsMs, QTest::WalltimeMilliseconds);
    }
};

NIMBARA_TEST_GUI_MAIN(BenchFileList)
#include "bench_file_list.moc"
