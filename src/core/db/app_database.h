#pragma once

#include "core/db/database_error.h"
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
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

// The application database: one file per user, one connection per process, owned by a worker
// thread. Work is posted to that thread in order and awaited from the caller's thread:
//
//     AppDatabase *db = AppDatabase::instance();
//     const auto rows = co_await db->run([](QSqlDatabase &c) { return ...; });
//
// The work is posted at the call and the file opens with the first work, so a write started just
// before the program closes the database is queued ahead of that close.
//
// Every piece of work is answered: a failure inside it (DatabaseError or any other exception) is
// rethrown at the co_await, and work the thread never ran answers with a DatabaseError. Create and
// use it from the user-interface thread; its thread stops when the application object is
// destroyed.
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

    // Like run(), for a write of one transaction that must not be lost to another process
    // holding the file: when the lock is still held after the busy timeout, the work is kept and
    // stored later, after the writes kept before it, and the answer is empty (the user is told
    // once). Writes kept earlier are stored first when the lock allows. Not a coroutine, for the
    // reason given at run().
    template <typename Work>
    auto runOrKeep(Work work)
        -> QCoro::Task<std::optional<std::invoke_result_t<Work &, QSqlDatabase &>>> {
        using Result = std::invoke_result_t<Work &, QSqlDatabase &>;
        static_assert(!std::is_void_v<Result>, "a kept write answers a value when stored");
        auto promise = answerPromise<std::optional<Result>>();
        QFuture<Outcome<std::optional<Result>>> future = promise->future();
        auto shared = std::make_shared<Work>(std::move(work));
        QMetaObject::invokeMethod(
            m_worker,
            [worker = m_worker, promise, shared]() mutable {
                Outcome<std::optional<Result>> outcome;
                auto stored = std::make_shared<std::optional<Result>>();
                try {
                    const bool now = worker->storeOrKeep(
                        [shared, stored](QSqlDatabase &c) { stored->emplace((*shared)(c)); });
                    outcome.value.emplace(now ? std::move(*stored) : std::nullopt);
                } catch (...) {
                    outcome.error = std::current_exception();
                    worker->noteFailure(outcome.error);
                }
                promise->addResult(std::move(outcome));
                promise->finish();
            },
            Qt::QueuedConnection);
        return awaitOutcome<std::optional<Result>>(std::move(future));
    }

    // Whether the shared handle is open (it opens on first use).
    bool isOpen() const;
    // The open file's path; empty while closed.
    QString path() const;

    // Closes the connection after the work already posted; work posted later opens the file
    // again. `whileClosed` runs on the database thread after the close and before any later work,
    // so the files can be moved or removed with no connection on them and no work in between; a
    // failure in it is rethrown here. Not a coroutine, for the reason given at run().
    QCoro::Task<> close(std::function<void()> whileClosed = {});

    // At the end of the program: the work already posted runs to its end, then the connection is
    // closed (its write-ahead log folded back into the file). Blocks; does nothing when the
    // database was never used. Work posted afterwards opens the file again and is answered.
    static void closeAtExit();

Q_SIGNALS:
    // The database cannot be opened or written, so transfers and jobs are not being recorded:
    // the file and the reason. Once per run, on the thread that made the handle.
    void cannotWrite(const QString &path, const QString &reason);
    // Another process holds the file past the busy timeout: writes are kept for later and
    // reads fail. The file and the reason; once per run.
    void heldByAnother(const QString &path, const QString &reason);
    // Tables or columns the file had lost were made again, empty, at its open: their names.
    void partsMadeAgain(const QString &path, const QStringList &parts);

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

    // A started promise that answers with an error if the work holding it is destroyed unrun
    // (the database thread gone at the end of the program): an unanswered future would leave its
    // awaiting coroutine suspended for ever.
    template <typename Result> static std::shared_ptr<QPromise<Outcome<Result>>> answerPromise() {
        std::shared_ptr<QPromise<Outcome<Result>>> promise(
            new QPromise<Outcome<Result>>, [](QPromise<Outcome<Result>> *unanswered) {
                if (!unanswered->future().isFinished()) {
                    Outcome<Result> dropped;
                    dropped.error = std::make_exception_ptr(
                        DatabaseError(QStringLiteral("The database closed before the work ran")));
                    unanswered->addResult(std::move(dropped));
                    unanswered->finish();
                }
                delete unanswered;
            });
        promise->start();
        return promise;
    }

    template <typename Work>
    auto post(Work work) -> QFuture<Outcome<std::invoke_result_t<Work &, QSqlDatabase &>>> {
        using Result = std::invoke_result_t<Work &, QSqlDatabase &>;
        auto promise = answerPromise<Result>();
        QFuture<Outcome<Result>> future = promise->future();
        QMetaObject::invokeMethod(
            m_worker,
            [worker = m_worker, promise, work = std::move(work)]() mutable {
                Outcome<Result> outcome;
                try {
                    // Writes kept for another process's lock go first when it lets go.
                    worker->storeKept();
                    worker->ensureOpen();
                    if constexpr (std::is_void_v<Result>) {
                        work(worker->connection());
                        outcome.value.emplace();
                    } else {
                        outcome.value.emplace(work(worker->connection()));
                    }
                } catch (...) {
                    outcome.error = std::current_exception();
                    worker->noteFailure(outcome.error);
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

// The shared handle `database`, opened (created or upgraded) before it is returned: for opening
// early and learning of a failure. Work goes through AppDatabase::instance(), which does not wait
// for the open first.
QCoro::Task<AppDatabase *> database();
