#include "core/base/async_mutex.h"
#include "support/isolated_environment.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTest>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;

class TestAsyncMutex : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void waitersAcquireInRequestOrder();
    void holderKeepsLockAcrossAwaits();
    void newcomerCannotOvertakeQueuedWaiter();
    void tryLockAndEarlyUnlock();
    void longChainDoesNotRecurse();
    void lockerOutlivingItsMutexLetsItGo();
};

namespace {

QCoro::Task<> worker(AsyncMutex &mutex, int id, QList<int> &order, int holdMs) {
    auto locker = co_await mutex.lock();
    order.append(id);
    if (holdMs > 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(holdMs));
    order.append(-id);
}

} // namespace

void TestAsyncMutex::waitersAcquireInRequestOrder() {
    AsyncMutex mutex;
    QList<int> order;
    // Decreasing hold times: a lock that woke whoever finished sleeping first would reorder them.
    std::vector<QCoro::Task<>> tasks;
    for (int i = 1; i <= 5; ++i)
        tasks.push_back(worker(mutex, i, order, 50 - i * 10));
    for (auto &task : tasks)
        QCoro::waitFor(std::move(task));
    QCOMPARE(order, (QList<int>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5}));
    QVERIFY(!mutex.isLocked());
    QCOMPARE(mutex.waiterCount(), 0);
}

void TestAsyncMutex::holderKeepsLockAcrossAwaits() {
    AsyncMutex mutex;
    int inside = 0;
    int maxInside = 0;
    auto job = [&]() -> QCoro::Task<> {
        auto locker = co_await mutex.lock();
        ++inside;
        maxInside = std::max(maxInside, inside);
        co_await QCoro::sleepFor(5ms);
        co_await QCoro::sleepFor(5ms);
        --inside;
    };
    auto a = job();
    auto b = job();
    auto c = job();
    QCoro::waitFor(std::move(a));
    QCoro::waitFor(std::move(b));
    QCoro::waitFor(std::move(c));
    QCOMPARE(maxInside, 1);
}

void TestAsyncMutex::newcomerCannotOvertakeQueuedWaiter() {
    AsyncMutex mutex;
    QList<QString> order;
    auto holder = mutex.tryLock();
    QVERIFY(holder.ownsLock());

    // Named lambdas: a coroutine reads its captures through the closure, which must outlive it.
    auto waiterBody = [&]() -> QCoro::Task<> {
        auto locker = co_await mutex.lock();
        order.append(QStringLiteral("waiter"));
    };
    auto waiter = waiterBody();
    QCOMPARE(mutex.waiterCount(), 1);

    // Released, but the queued waiter has not run yet: the lock was handed over, not freed.
    holder.unlock();
    QVERIFY(mutex.isLocked());
    QVERIFY(!mutex.tryLock().ownsLock());
    auto newcomerBody = [&]() -> QCoro::Task<> {
        auto locker = co_await mutex.lock();
        order.append(QStringLiteral("newcomer"));
    };
    auto newcomer = newcomerBody();
    QCoro::waitFor(std::move(waiter));
    QCoro::waitFor(std::move(newcomer));
    QCOMPARE(order, (QList<QString>{QStringLiteral("waiter"), QStringLiteral("newcomer")}));
    QVERIFY(!mutex.isLocked());
}

void TestAsyncMutex::tryLockAndEarlyUnlock() {
    AsyncMutex mutex;
    {
        auto first = mutex.tryLock();
        QVERIFY(first.ownsLock());
        QVERIFY(!mutex.tryLock().ownsLock());
        AsyncMutex::Locker moved = std::move(first);
        QVERIFY(!first.ownsLock());
        QVERIFY(moved.ownsLock());
        moved.unlock();
        moved.unlock(); // a second release must not free a lock someone else holds
        QVERIFY(!mutex.isLocked());
        auto second = mutex.tryLock();
        QVERIFY(second.ownsLock());
        moved.unlock();
        QVERIFY(mutex.isLocked());
    }
    QVERIFY(!mutex.isLocked());
}

void TestAsyncMutex::longChainDoesNotRecurse() {
    AsyncMutex mutex;
    QList<int> order;
    std::vector<QCoro::Task<>> tasks;
    for (int i = 1; i <= 20000; ++i)
        tasks.push_back(worker(mutex, i, order, 0));
    for (auto &task : tasks)
        QCoro::waitFor(std::move(task));
    QCOMPARE(order.size(), 40000);
    for (int i = 0; i < 20000; ++i)
        QCOMPARE(order.at(2 * i), i + 1);
}

// A coroutine holding the lock of an object that is destroyed meanwhile resumes, sees the object
// gone and returns: its locker must not touch the freed mutex (a use after free the sanitizer
// build reports).
void TestAsyncMutex::lockerOutlivingItsMutexLetsItGo() {
    auto mutex = std::make_unique<AsyncMutex>();
    AsyncMutex::Locker held = mutex->tryLock();
    QVERIFY(held.ownsLock());
    AsyncMutex::Locker moved = std::move(held);
    mutex.reset();
    moved.unlock();
    QVERIFY(!moved.ownsLock());
}

NIMBARA_TEST_MAIN(TestAsyncMutex)
#include "test_async_mutex.moc"
