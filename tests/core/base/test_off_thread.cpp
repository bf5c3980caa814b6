#include "core/base/off_thread.h"

#include <QCoroTask>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class TestOffThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Work that ends at once, before the asking side has even reached its wait, is seen every
    // time: a missed end reads as work that hangs (a mount folder "that does not answer").
    void quickWorkIsAlwaysSeenInTime() {
        int seen = 0;
        for (int i = 0; i < 2000; ++i) {
            auto value = std::make_shared<std::atomic<int>>(0);
            const bool ended = QCoro::waitFor(runOffThread([value, i] { *value = i; }, 10s));
            if (ended && *value == i)
                ++seen;
        }
        QCOMPARE(seen, 2000);
    }

    // Work that hangs past the limit is given up on; once it returns its thread goes away on its
    // own and its late end harms nothing.
    void hangingWorkIsGivenUpAndCleansUpLater() {
        auto release = std::make_shared<QSemaphore>();
        auto done = std::make_shared<std::atomic<bool>>(false);
        const bool ended = QCoro::waitFor(runOffThread(
            [release, done] {
                release->acquire();
                *done = true;
            },
            100ms));
        QVERIFY(!ended);
        QVERIFY(!*done);
        release->release();
        QTRY_VERIFY(*done);
        // The waiting side goes on normally after the late end arrived.
        QVERIFY(QCoro::waitFor(runOffThread([] {}, 10s)));
    }
};

QTEST_GUILESS_MAIN(TestOffThread)
#include "test_off_thread.moc"
