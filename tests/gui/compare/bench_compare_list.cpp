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
#include <QProcess>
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

// The compare list over two trees of 100,000 files in 1,000 folders each, 1 % of the right side
// changed in size: how long the comparison takes with the list shown, against `rclone check
// --size-only` of the same trees in the same run; the longest the event loop stands still while
// rows arrive; and the longest single step of scrolling, painting and selecting, in milliseconds.
// Prints figures; run with `ctest -L bench`.
class BenchCompareList : public QObject {
    Q_OBJECT

    RcloneServer m_server;

private Q_SLOTS:
    // Seconds of one `rclone check --size-only` of the two trees.
    double rcloneCheck() {
        QProcess check;
        QElapsedTimer timer;
        timer.start();
        check.start(QStringLiteral("rclone"),
                    {QStringLiteral("check"), QStringLiteral("--size-only"),
                     QStringLiteral("--config"), m_server.configPath(), QStringLiteral("src:"),
                     QStringLiteral("dst:")});
        check.waitForFinished(600000);
        return timer.elapsed() / 1000.0;
    }

    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("bench"));
        for (const QString &side : {m_server.srcDir(), m_server.dstDir()}) {
            const bool right = side == m_server.dstDir();
            for (int folder = 0; folder < 1000; ++folder) {
                const QString dir =
                    side +
                    QStringLiteral("/g%1/f%2").arg(folder / 100).arg(folder, 4, 10, QChar('0'));
                QVERIFY(QDir().mkpath(dir));
                for (int i = 0; i < 100; ++i) {
                    QFile file(dir + QStringLiteral("/file%1.dat").arg(i, 3, 10, QChar('0')));
                    QVERIFY(file.open(QIODevice::WriteOnly));
                    file.write(QByteArray(i % 17 + (right && i == 0 ? 1 : 0), 'x'));
                }
            }
        }
        // Warms the disk cache for both.
        rcloneCheck();
    }

    // QtTest runs a function that sets a benchmark result more than once: the trees are made
    // once, above.
    void hundredThousandRows() {
        const double check = rcloneCheck();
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
        // Until the last rows are handed to the list.
        model.handOver();
        const qint64 comparing = whole.elapsed();
        turns.stop();
        QCOMPARE(session.summary().different, 1000);
        QCOMPARE(session.summary().identical, 99000);
        QCOMPARE(model.rowCount(), int(session.visibleItems().size()));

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
            selection.tap(int(session.visibleItems().size()) - 1, false, true);
            view.viewport()->repaint();
        });
        const qint64 click = timed([&] {
            selection.tap(50000, false, false);
            view.viewport()->repaint();
        });
        qInfo().noquote() << QStringLiteral("rclone check --size-only %1 s; compare with the list "
                                            "%2 s = %3 x rclone check")
                                 .arg(check, 0, 'f', 2)
                                 .arg(comparing / 1000.0, 0, 'f', 2)
                                 .arg(comparing / 1000.0 / check, 0, 'f', 2);
        qInfo().noquote() << QStringLiteral(
                                 "%7 rows: compared in %6 ms, longest event-loop turn %1 ms, "
                                 "longest scroll+paint %2 ms, drag box over all %3 ms, Shift range "
                                 "over all %4 ms, click %5 ms")
                                 .arg(longestTurn)
                                 .arg(longestScroll)
                                 .arg(selectAll)
                                 .arg(shiftRange)
                                 .arg(click)
                                 .arg(comparing)
                                 .arg(session.visibleItems().size());
        QTest::setBenchmarkResult(double(qMax(longestScroll, click)), QTest::WalltimeMilliseconds);
    }
};

NIMBARA_TEST_GUI_MAIN(BenchCompareList)
#include "bench_compare_list.moc"
