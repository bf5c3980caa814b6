#pragma once

#include "core/db/database_worker.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QSqlDatabase>
#include <QThread>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The application database: one file per user, one connection per process, owned by a worker
// thread. Work is posted to that thread in order and awaited from the caller's thread:
//
//     AppDatabase *db = co_await database();
//     const auto rows = co_await db->run([](QSqlDatabase &c) { return ...; });
//
// A failure inside the work (DatabaseError or any other exception) is rethrown at the co_await.
// Create and use it from the user-interface thread; its thread stops when the application object
// is destroyed.
class AppDatabase : public QObject {
    Q_OBJECT
public:
    static AppDatabase *instance();

    // Runs `work(connection)` on the database thread, opening the database first when needed.
    // Not a coroutine itself: the work is posted at once, so the order of calls is the order of
    // work, and no lambda is kept in a coroutine frame (GCC 12 destroys a temporary passed to a
    // coroutine from a co_await expression twice).
    template <typename Work>
    auto run(Work work) -> QCoro::Task<std::invoke_result_t<Work &, QSqlDatabase &>> {
        using Result = std::invoke_result_t<Work &, QSqlDatabase &>;
        return awaitOutcome<Result>(post(std::move(work)));
    }

    // Whether the shared handle is open (it opens on first use).
    bool isOpen() const;
    // The open file's path; empty while closed.
    QString path() const;

    // Closes the connection and forgets the handle after the work already posted; the next use
    // opens the file again.
    QCoro::Task<> close();

    // At the end of the program: the work already posted runs to its end, then the database is
    // closed (its write-ahead log folded back into the file) and the thread stops. Blocks; does
    // nothing when the database was never used.
    static void closeAtExit();

private:
    // Failures travel as a value: the worker's exception is rethrown on the awaiting thread.
    template <typename Result> struct Outcome {
        std::optional<std::conditional_t<std::is_void_v<Result>, std::monostate, Result>> value;
        std::exception_ptr error;
    };

    template <typename Result>
    static QCoro::Task<Result> awaitOutcome(QFuture<Outcome<Result>> future) {
        Outcome<Result> outcome = co_await future;
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<Result>)
            co_return std::move(*outcome.value);
    }

    template <typename Work>
    auto post(Work work) -> QFuture<Outcome<std::invoke_result_t<Work &, QSqlDatabase &>>> {
        using Result = std::invoke_result_t<Work &, QSqlDatabase &>;
        auto promise = std::make_shared<QPromise<Outcome<Result>>>();
        QFuture<Outcome<Result>> future = promise->future();
        promise->start();
        QMetaObject::invokeMethod(
            m_worker,
            [worker = m_worker, promise, work = std::move(work)]() mutable {
                Outcome<Result> outcome;
                try {
                    worker->ensureOpen();
                    if constexpr (std::is_void_v<Result>) {
                        work(worker->connection());
                        outcome.value.emplace();
                    } else {
                        outcome.value.emplace(work(worker->connection()));
                    }
                } catch (...) {
                    outcome.error = std::current_exception();
                }
                promise->addResult(std::move(outcome));
                promise->finish();
            },
            Qt::QueuedConnection);
        return future;
    }

    AppDatabase();
    ~AppDatabase() override;
    static void shutDown();

    QThread *m_thread = nullptr;
    DatabaseWorker *m_worker = nullptr;
};

// The shared handle `database`: opened, created or upgraded on first use.
QCoro::Task<AppDatabase *> database();
