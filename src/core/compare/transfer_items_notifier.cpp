/*
 * Runs queued copies as server jobs and publishes their progress. Adding items leads to
 * processQueue, which starts copies while slots are free; each started job gets its own follower,
 * which polls until the end, settles the item, frees the slot and calls processQueue again. Byte
 * counts arrive separately through the statistics signal. These coroutines share m_state, the
 * queue and the set of active ids, and any await can let a clear or a cancel in between, so they
 * check the generation and isCompleted again after waiting.
 */
#include "core/compare/transfer_items_notifier.h"

#include "core/base/app_log.h"
#include "core/compare/compare_copy_job.h"
#include "core/files/file_operations.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <qcoro/qcorotimer.h>

namespace {

// The user's stop reads as a stop wherever the job is shown (the transfers list, the call log):
// the monitor that follows the job stops it, as every stop by the user goes. A job it no longer
// follows has ended; the stop is still sent, in case the server runs it yet.
QCoro::Task<> stopByUser(qint64 jobId, std::optional<ConnectionInfo> connection) {
    if (QPointer<JobStatusNotifier> monitor = FileOperation::jobMonitor();
        monitor && monitor->isRegistered(jobId)) {
        // Named before being awaited, here and below: GCC 12 destroys temporaries in a co_await
        // expression twice.
        auto stop = monitor->stopByUser(jobId);
        co_await std::move(stop);
        co_return;
    }
    auto stop = API::cancelJob(jobId, connection);
    co_await std::move(stop);
}

QCoro::Task<> waitFully(std::chrono::milliseconds wait) {
    // Coarse timers may fire a little early; the server is owed the whole pause.
    QElapsedTimer waited;
    waited.start();
    // If a 500 ms wait wakes after 480 ms, left becomes 20 and the loop sleeps again; a zero or
    // negative wait returns at once.
    for (qint64 left = wait.count(); left > 0; left = wait.count() - waited.elapsed()) {
        auto sleep = QCoro::sleepFor(std::chrono::milliseconds(left));
        co_await std::move(sleep);
    }
}

} // namespace

TransferItemsNotifier::TransferItemsNotifier(CoreStatsNotifier *stats, QObject *parent)
    : QObject(parent)
    , m_stats(stats ? stats : CoreStatsNotifier::instance()) {
    connect(m_stats, &CoreStatsNotifier::changed, this,
            &TransferItemsNotifier::updateTransferItems);
    m_speedCalculator.start(QDateTime::currentDateTime());
}

TransferItemsNotifier *TransferItemsNotifier::instance() {
    static TransferItemsNotifier *notifier = new TransferItemsNotifier();
    return notifier;
}

QCoro::Task<> TransferItemsNotifier::addTransferItem(TransferItemPtr item) {
    auto adding = addTransferItems({item});
    co_await std::move(adding);
}

QCoro::Task<> TransferItemsNotifier::addTransferItems(QList<TransferItemPtr> items) {
    // Null entries go first, since everything after this dereferences the items.
    items.removeAll(TransferItemPtr());
    if (items.isEmpty())
        co_return;
    for (const TransferItemPtr &item : std::as_const(items)) {
        m_state.items.append(item);
        m_state.totalCount += 1;
        // A negative size adds nothing: sizes 10, -1 and 5 total 15.
        m_state.totalSize += qMax<qint64>(0, item->size);
    }
    m_transferQueue.append(items);
    Q_EMIT changed();
    auto processing = processQueue();
    co_await std::move(processing);
}

void TransferItemsNotifier::clearTransferItems() {
    // Coroutines suspended since before this call hold the old number and drop their results when
    // they resume. No stop is sent to the server here; cancelTransferring does that.
    ++m_generation;
    m_state = TransferItemsInfo();
    m_transferQueue.clear();
    m_activeJobIds.clear();
    m_speedCalculator.start(QDateTime::currentDateTime());
    Q_EMIT changed();
}

QCoro::Task<> TransferItemsNotifier::processQueue() {
    // Held across the awaited starts, because a slot is only taken once a job id is known. Without
    // it, two calls that both saw three running jobs would each start one, making five.
    auto locking = m_lock.lock();
    auto locker = co_await std::move(locking);
    // Checked afresh after each start: a copy that failed to start took no slot, so the next one
    // is tried at once.
    while (m_activeJobIds.size() < kMaxRunningJobs && !m_transferQueue.isEmpty()) {
        TransferItemPtr item = m_transferQueue.takeFirst();
        auto start = startFileTransfer(item);
        co_await std::move(start);
    }
}

QCoro::Task<> TransferItemsNotifier::startFileTransfer(TransferItemPtr item) {
    // Taken before the first await, so that a clear during the start shows up as a difference.
    const quint64 generation = m_generation;
    if (!item->refusal.isEmpty()) {
        failItem(item, item->refusal);
        co_return;
    }
    // Kept on the item, so later status requests and stops go to the server the copy was started
    // on.
    if (!item->connection)
        item->connection = API::selectedConnection();
    auto copy = CompareCopyJob::start(item, AppContext::instance());
    const CompareCopyJob::Start started = co_await std::move(copy);
    if (started.jobId > 0 && generation == m_generation)
        Q_EMIT jobFollowed(started.jobId);
    if (generation != m_generation)
        co_return; // cleared meanwhile: the job, if any, belongs to no action shown any more
    if (item->isCompleted) {
        // Cancelled while its start was on the way: stop what did start.
        if (started.jobId > 0) {
            auto stop = stopByUser(started.jobId, item->connection);
            co_await std::move(stop);
        }
        co_return;
    }
    if (started.jobId > 0) {
        item->jobid = started.jobId;
        m_activeJobIds.insert(started.jobId);
        Q_EMIT changed();
        // Deliberately not awaited: the task runs by itself up to its first pause. Awaiting it
        // would hold the queue lock until the copy ended, and the follower's own processQueue call
        // would then wait for that lock for ever.
        monitorTransferCompletion(started.jobId, item->connection, generation);
        co_return;
    }
    // Nothing to follow: a copy that did not start is a failed copy, never one left hanging.
    failItem(item, started.error.isEmpty()
                       ? AppLocalizations::of().operationFail(QStringLiteral("copy"))
                       : started.error);
}

void TransferItemsNotifier::failItem(const TransferItemPtr &item, const QString &error) {
    item->isCompleted = true;
    item->isSuccess = false;
    item->error = error;
    recomputeAndPublish();
}

QCoro::Task<> TransferItemsNotifier::monitorTransferCompletion(
    qint64 jobId, std::optional<ConnectionInfo> connection, quint64 generation) {
    // Nobody awaits this coroutine, so it can outlive the notifier; self is tested after an await
    // before members are touched again.
    QPointer<TransferItemsNotifier> self(this);
    int failuresInRow = 0;
    while (true) {
        auto pause = waitFully(m_pollInterval);
        co_await std::move(pause);
        if (!self)
            co_return;
        auto request = API::getJobStatus(jobId, connection);
        const JobStatus status = co_await std::move(request);
        if (!self)
            co_return;
        // Tested before the error: a finished job's error is its result, while an error without a
        // finish counts as a failed request. A missing finished flag means still running.
        if (status.finished.value_or(false)) {
            if (generation == m_generation) {
                QString error = status.error.value_or(QString());
                // An error text outweighs a reported success; with neither given, the job counts
                // as successful.
                bool success = error.isEmpty() && status.success.value_or(true);
                // A copy counts as done when its file is on the destination, not before.
                for (const TransferItemPtr &item : QList<TransferItemPtr>(m_state.items)) {
                    // The loop walks a copy of the list, since a clear during the awaited check
                    // may change the original. After one failed check the rest are skipped.
                    if (!success || item->jobid != jobId || item->isCompleted)
                        continue;
                    auto check = CompareCopyJob::checkArrived(item);
                    const std::optional<QString> missing = co_await std::move(check);
                    if (!self)
                        co_return;
                    if (missing) {
                        success = false;
                        error = *missing;
                    }
                }
                // Asked again because the checks above may have waited while the action was
                // cleared.
                if (generation == m_generation)
                    finishJob(jobId, success, error);
            }
            break;
        }
        if (status.error && !status.error->isEmpty()) {
            ++failuresInRow;
            appLogDebug(QStringLiteral("Error fetching job status for job %1: %2 (Error count: %3)")
                            .arg(jobId)
                            .arg(*status.error)
                            .arg(failuresInRow));
            // Only consecutive failures count: error, error, answer, error leaves the count at 1,
            // not 3.
            if (failuresInRow >= kMaxStatusFailures) {
                if (generation == m_generation)
                    finishJob(jobId, false, *status.error);
                break;
            }
        } else {
            failuresInRow = 0;
        }
    }
    // The clear already emptied the slots, and those in use now belong to a later action.
    if (generation != m_generation)
        co_return;
    // The slot must be freed before processQueue runs; with four ids still in the set it would
    // start nothing.
    m_activeJobIds.remove(jobId);
    auto processing = processQueue();
    co_await std::move(processing);
}

void TransferItemsNotifier::finishJob(qint64 jobId, bool success, const QString &error) {
    for (const TransferItemPtr &item : std::as_const(m_state.items)) {
        // An item already completed keeps its outcome, so a late finish cannot turn a cancelled
        // copy into a success.
        if (item->jobid != jobId || item->isCompleted)
            continue;
        item->isCompleted = true;
        // A failed copy left nothing that counts as copied.
        item->receivedByte = success ? qMax<qint64>(0, item->size) : 0;
        item->isSuccess = success;
        item->error = success ? QString() : error;
    }
    recomputeAndPublish();
}

void TransferItemsNotifier::updateTransferItems() {
    if (!m_stats || m_state.items.isEmpty())
        return;
    const QList<JobStatsItemJobId> &stats = m_stats->state();
    bool touched = false;
    for (const TransferItemPtr &item : std::as_const(m_state.items)) {
        // Items not yet started have no job to match, and completed ones keep their final byte
        // count.
        if (item->isCompleted || item->jobid <= 0)
            continue;
        for (const JobStatsItemJobId &entry : stats) {
            if (entry.jobId != item->jobid)
                continue;
            // A group's count can run past the file (retries): shown bytes never pass the size.
            const qint64 bytes = entry.stats.bytes.value_or(0);
            // With size 100, a count of 120 shows as 100. A size of zero or less shows 0, which
            // also keeps the bounds of qBound in order.
            item->receivedByte = item->size > 0 ? qBound<qint64>(0, bytes, item->size) : 0;
            touched = true;
            break;
        }
    }
    if (touched)
        recomputeAndPublish();
}

void TransferItemsNotifier::recomputeAndPublish() {
    // Totals are rebuilt from the items rather than adjusted, so repeated events cannot make them
    // drift. With sizes 10, 20 and 30, the first done and the second at 5 bytes, this gives 1
    // completed, 15 received and 60 in all.
    qint64 completed = 0;
    qint64 errors = 0;
    qint64 received = 0;
    qint64 size = 0;
    for (const TransferItemPtr &item : std::as_const(m_state.items)) {
        if (item->isCompleted)
            ++completed;
        // isSuccess starts out true, so waiting and running copies are not counted as errors.
        if (!item->isSuccess)
            ++errors;
        received += item->receivedByte;
        size += qMax<qint64>(0, item->size);
    }
    // Must be stored before allFinished() is asked below, which reads it.
    m_state.totalCompleteCount = completed;
    m_state.totalErrorCount = errors;
    m_state.totalReceivedSize = received;
    m_state.totalSize = size;
    m_speedCalculator.update(received);
    // Nothing moves once every copy has ended (done, failed or cancelled).
    m_state.totalSpeed = m_state.allFinished() ? 0.0 : m_speedCalculator.speed;
    Q_EMIT changed();
}

QCoro::Task<> TransferItemsNotifier::cancelTransferring() {
    // A copy of the list, because it is walked across awaits during which the original may change.
    const QList<TransferItemPtr> items = m_state.items;
    // Set before the first await, so changes published while jobs are being stopped already read
    // as cancelled.
    m_state.isCancelled = true;
    QSet<qint64> stopped;
    for (const TransferItemPtr &item : items) {
        if (item->isCompleted || item->jobid <= 0 || stopped.contains(item->jobid))
            continue;
        stopped.insert(item->jobid);
        auto request = stopByUser(item->jobid, item->connection);
        co_await std::move(request);
    }
    m_transferQueue.clear();
    m_activeJobIds.clear();
    // This also ends copies that never started. One whose start is still under way is found
    // completed when startFileTransfer resumes, and its job is stopped there.
    for (const TransferItemPtr &item : items) {
        if (item->isCompleted)
            continue;
        item->isCompleted = true;
        item->isSuccess = false;
    }
    recomputeAndPublish();
}
