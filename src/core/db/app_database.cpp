#include "core/db/app_database.h"

#include <QCoreApplication>

namespace {
AppDatabase *s_instance = nullptr;
}

AppDatabase *AppDatabase::instance() {
    if (!s_instance) {
        s_instance = new AppDatabase();
        qAddPostRoutine(&AppDatabase::shutDown);
    }
    return s_instance;
}

AppDatabase::AppDatabase()
    : m_thread(new QThread)
    , m_worker(new DatabaseWorker) {
    m_thread->setObjectName(QStringLiteral("database"));
    m_worker->moveToThread(m_thread);
    // Queued: the worker tells it on its own thread.
    connect(m_worker, &DatabaseWorker::cannotWrite, this, &AppDatabase::cannotWrite,
            Qt::QueuedConnection);
    connect(m_worker, &DatabaseWorker::heldByAnother, this, &AppDatabase::heldByAnother,
            Qt::QueuedConnection);
    connect(m_worker, &DatabaseWorker::partsMadeAgain, this, &AppDatabase::partsMadeAgain,
            Qt::QueuedConnection);
    m_thread->start();
}

AppDatabase::~AppDatabase() {
    // The connection must be closed on the thread that made it.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            worker->storeKeptBeforeExit();
            worker->close();
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_thread;
}

void AppDatabase::closeAtExit() {
    if (!s_instance)
        return;
    // Queued behind everything posted before it, so a last write is in the file. The handle
    // stays: a coroutine may still hold it, and work posted later must still be answered.
    QMetaObject::invokeMethod(
        s_instance->m_worker,
        [worker = s_instance->m_worker] {
            worker->storeKeptBeforeExit();
            worker->close();
        },
        Qt::BlockingQueuedConnection);
}

void AppDatabase::shutDown() {
    delete s_instance;
    s_instance = nullptr;
}

bool AppDatabase::isOpen() const {
    return m_worker->isOpen();
}

QString AppDatabase::path() const {
    return m_worker->path();
}

QCoro::Task<> AppDatabase::close(std::function<void()> whileClosed) {
    auto promise = answerPromise<void>();
    QFuture<Outcome<void>> future = promise->future();
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker, promise, whileClosed = std::move(whileClosed)] {
            Outcome<void> outcome;
            try {
                worker->close();
                if (whileClosed)
                    whileClosed();
                outcome.value.emplace();
            } catch (...) {
                outcome.error = std::current_exception();
            }
            promise->addResult(std::move(outcome));
            promise->finish();
        },
        Qt::QueuedConnection);
    return awaitOutcome<void>(std::move(future));
}

QCoro::Task<AppDatabase *> database() {
    AppDatabase *db = AppDatabase::instance();
    if (!db->isOpen()) {
        // named work: GCC 12 destroys temporaries in a co_await expression twice
        auto open = [](QSqlDatabase &) {};
        co_await db->run(std::move(open));
    }
    co_return db;
}
