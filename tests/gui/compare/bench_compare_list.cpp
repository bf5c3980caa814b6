#include "core/compare/compare_session.h"
#include "gui/compare/compare_list_model.h"
#include "gui/compare/compare_list_view.h"
#include "gui/compare/compare_row_delegate.h"
#include "gui/compare/compare_selection.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

using namespace nimbara::test;

namespace {

QCoro::Task<> compareForBench(CompareSession *session) {
    auto run = session->startComparison();
    co_await std::move(run);
}

} // namespace

// The compare list with 100,100 rows (100 folders of 1,000 files, one side empty): how long the
// comparison takes, the longest the event loop stands still while rows arrive, and the longest
// single step of scrolling, painting and selecting, in milliseconds. Prints figures; run with
// `ctest -L bench`.
class BenchCompareList : public QObject {
    Q_OBJECT

    RcloneServer m_server;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));
        for (int folder = 0; folder < 100; ++folder) {
            const QString dir =
                m_server.srcDir() + QStringLiteral("/d%1").arg(folder, 3, 10, QChar('0'));
            QVERIFY(QDir().mkpath(dir));
            for (int i = 0; i < 1000; ++i) {
                QFile file(dir + QStringLiteral("/f%1.dat").arg(i, 4, 10, QChar('0')));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
    }

    // QtTest runs a function that sets a benchmark result more than once: the trees are made
    // once, above.
    void hundredThousandRows() {
        CompareSession session;
        session.setLeft(QStringLiteral("src"), QString());
        session.setRight(QStringLiteral("dst"), QString());
        CompareSelection selection(session);
        CompareListModel model(&session);
        CompareListView view(&selection);
        view.setItemDelegate(new CompareRowDelegate(&selection, &view));
        view.setModel(&model);
        view.resize(1280, 560);
        view.show();

        // The longest the event loop stood still while the rows arrived: a zero timer fires on
        // every turn of the loop, so the gap between two of its shots is one turn.
        qint64 longestTurn = 0;
        QElapsedTimer sinceLastTurn;
        sinceLastTurn.start();
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, &view,
                         [&] { longestTurn = qMax(longestTurn, sinceLastTurn.restart()); });
        turns.start();
        QElapsedTimer whole;
        whole.start();
        QCoro::waitFor(compareForBench(&session));
        const qint64 comparing = whole.elapsed();
        turns.stop();
        QCOMPARE(session.visibleItems().size(), 100100);

        const auto timed = [](auto &&work) {
            QElapsedTimer timer;
            timer.start();
            work();
            return timer.elapsed();
        };
        QScrollBar *bar = view.verticalScrollBar();
        qint64 longestScroll = 0;
        for (int step = 0; step <= 20; ++step)
            longestScroll = qMax(longestScroll, timed([&] {
                                     bar->setValue(bar->maximum() * step / 20);
                                     view.viewport()->repaint();
                                 }));
        const qint64 selectAll = timed([&] {
            selection.selectSpan(0, int(session.visibleItems().size()) * 26, 26);
            view.viewport()->repaint();
        });
        const qint64 shiftRange = timed([&] {
            selection.tap(0, false, false);
            selection.tap(100099, false, true);
            view.viewport()->repaint();
        });
        const qint64 click = timed([&] {
            selection.tap(50000, false, false);
            view.viewport()->repaint();
        });
        qInfo().noquote() << QStringLiteral(
                                 "100,100 rows: compared in %6 ms, longest event-loop turn %1 ms, "
                                 "longest scroll+paint %2 ms, drag box over all %3 ms, Shift range "
                                 "over all %4 ms, click %5 ms")
                                 .arg(longestTurn)
                                 .arg(longestScroll)
                                 .arg(selectAll)
                                 .arg(shiftRange)
                                 .arg(click)
                                 .arg(comparing);
        QTest::setBenchmarkResult(double(qMax(longestScroll, click)), QTest::WalltimeMilliseconds);
    }
};

NIMBARA_TEST_GUI_MAIN(BenchCompareList)
#include "bench_compare_list.moc"
