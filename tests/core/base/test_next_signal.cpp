/*
 * Checks nextSignal, which turns the next emission of a Qt signal into something a coroutine can
 * await, giving an optional that is empty on timeout or when the emitter is gone. Most tests share
 * one path: a named lambda coroutine starts waiting, the test emits or destroys the emitter, and
 * settle runs the event loop until a captured flag shows that the coroutine went on. The
 * coroutines write to locals of the test by reference, so each has to finish before its test
 * returns.
 */
#include "core/base/next_signal.h"

#include <QCoroTask>
#include <QTest>
#include <QThread>

#include <chrono>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

// The signals differ in their arguments because the result type follows them: one argument arrives
// as a plain value, two arrive as a tuple.
class Emitter : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void valued(int value);
    void plain();
    void pair(const QString &text, int number);
};

class TestNextSignal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deliversTheEmittedValue();
    void emittedTwiceResumesOnce();
    void waitingInALoopSurvivesABurst();
    void lateSignalAfterTheTimeoutIsHarmless();
    void emitterDestroyedEndsTheWait();
    void emittedBeforeTheAwaitIsKept();
    void resumesOnTheAskingThread();
};

namespace {

// Runs the event loop while waiting, which is what lets a queued resume happen at all. Returns
// false if the condition does not hold within the limit.
bool settle(const std::function<bool()> &done, int ms = 10000) {
    return QTest::qWaitFor(done, ms);
}

} // namespace

void TestNextSignal::deliversTheEmittedValue() {
    Emitter emitter;
    std::optional<std::tuple<QString, int>> got;
    bool ended = false;
    // Named: the coroutine reads its captures through the lambda, which a temporary would take
    // away at the first suspension.
    const auto waiterBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(&emitter, &Emitter::pair);
        got = co_await std::move(next);
        ended = true;
    };
    // A QCoro task starts running at once, so the wait is already in place when the signal is
    // emitted on the next line.
    auto waiter = waiterBody();
    Q_EMIT emitter.pair(QStringLiteral("a"), 7);
    QVERIFY(!ended); // resumed from the loop, never inside the emission
    QVERIFY(settle([&] { return ended; }));
    QVERIFY(got);
    QCOMPARE(std::get<0>(*got), QStringLiteral("a"));
    QCOMPARE(std::get<1>(*got), 7);
}

void TestNextSignal::emittedTwiceResumesOnce() {
    Emitter emitter;
    int resumes = 0;
    std::optional<int> got;
    const auto waiterBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(&emitter, &Emitter::valued);
        got = co_await std::move(next);
        ++resumes;
    };
    auto waiter = waiterBody();
    // Both calls are queued before the loop runs; the waiter has ended (and its frame is freed)
    // when the second is delivered.
    Q_EMIT emitter.valued(1);
    Q_EMIT emitter.valued(2);
    QVERIFY(settle([&] { return resumes > 0; }));
    // Gives the second queued delivery its chance to run. Without these turns of the loop, a
    // double resume could go unnoticed.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(resumes, 1);
    QCOMPARE(got, std::optional<int>(1));
}

void TestNextSignal::waitingInALoopSurvivesABurst() {
    // The shape of every waiter in the program: wait until a state is reached, one signal at a
    // time, while the owner announces several changes in one turn of the loop.
    Emitter emitter;
    // All three rounds finish before the loop runs, so the first resume already sees state 3 and
    // the wait loop ends with further deliveries still pending.
    int state = 0;
    bool ended = false;
    const auto waiterBody = [&]() -> QCoro::Task<> {
        while (state < 3) {
            auto next = nextSignal(&emitter, &Emitter::plain);
            co_await std::move(next);
        }
        ended = true;
    };
    auto waiter = waiterBody();
    for (int round = 0; round < 3; ++round) {
        ++state;
        Q_EMIT emitter.plain();
        Q_EMIT emitter.plain();
    }
    QVERIFY(settle([&] { return ended; }));
    // Lets the leftover deliveries arrive after the coroutine has ended.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

void TestNextSignal::lateSignalAfterTheTimeoutIsHarmless() {
    Emitter emitter;
    bool ended = false;
    // Starts with a value, so an empty result can only have come from the await.
    std::optional<int> got = 99;
    const auto waiterBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(&emitter, &Emitter::valued, 1ms);
        got = co_await std::move(next);
        ended = true;
    };
    auto waiter = waiterBody();
    QVERIFY(settle([&] { return ended; }));
    QCOMPARE(got, std::nullopt);
    Q_EMIT emitter.valued(5);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCOMPARE(got, std::nullopt);
}

void TestNextSignal::emitterDestroyedEndsTheWait() {
    auto emitter = std::make_unique<Emitter>();
    bool ended = false;
    std::optional<int> got = 99;
    const auto waiterBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(emitter.get(), &Emitter::valued);
        got = co_await std::move(next);
        ended = true;
    };
    auto waiter = waiterBody();
    // Destroys the emitter while the coroutine is suspended; the wait must end with an empty
    // result, not hang.
    emitter.reset();
    QVERIFY(settle([&] { return ended; }));
    QCOMPARE(got, std::nullopt);

    Emitter *none = nullptr;
    bool endedAtOnce = false;
    const auto nobodyBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(none, &Emitter::valued);
        co_await std::move(next);
        endedAtOnce = true;
    };
    auto nobody = nobodyBody();
    // With a null emitter the await does not suspend, so the flag is set before the loop gets a
    // turn.
    QVERIFY(endedAtOnce);
}

void TestNextSignal::emittedBeforeTheAwaitIsKept() {
    Emitter emitter;
    // Listening begins with this call and not with the await, so the emission below is kept until
    // waitFor asks for it.
    auto next = nextSignal(&emitter, &Emitter::valued);
    Q_EMIT emitter.valued(4);
    QCoreApplication::processEvents();
    const std::optional<int> got = QCoro::waitFor(std::move(next));
    QCOMPARE(got, std::optional<int>(4));
}

void TestNextSignal::resumesOnTheAskingThread() {
    QThread worker;
    worker.start();
    // Has no parent, since Qt refuses to move an object with a parent to another thread.
    auto *emitter = new Emitter;
    emitter->moveToThread(&worker);
    QThread *resumedOn = nullptr;
    std::optional<int> got;
    const auto waiterBody = [&]() -> QCoro::Task<> {
        auto next = nextSignal(emitter, &Emitter::valued);
        got = co_await std::move(next);
        resumedOn = QThread::currentThread();
    };
    auto waiter = waiterBody();
    // The emitter lives in the worker thread, so the lambda is queued there and the signal is
    // emitted from that thread.
    QMetaObject::invokeMethod(emitter, [emitter] { Q_EMIT emitter->valued(11); });
    QVERIFY(settle([&] { return resumedOn != nullptr; }));
    QCOMPARE(resumedOn, QThread::currentThread());
    QCOMPARE(got, std::optional<int>(11));
    // Deletion has to happen in the emitter's own thread, so it is posted before quit. The wait
    // then keeps the QThread object from being destroyed while its thread still runs.
    QMetaObject::invokeMethod(emitter, &QObject::deleteLater);
    worker.quit();
    worker.wait();
}

QTEST_GUILESS_MAIN(TestNextSignal)
#include "test_next_signal.moc"
