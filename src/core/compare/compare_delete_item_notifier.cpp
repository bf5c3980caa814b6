/*
 * Sends delete jobs for compare rows and follows them to their end on the event loop. Each started
 * job joins one shared list, and a single polling loop walks that list, removes ended jobs and
 * publishes their results in the state until the window takes them. Sending and polling overlap,
 * so the busy state ends only when nothing is being sent, no loop runs and the list is empty.
 * Coroutines check after their waits that the object still exists before touching its members.
 */
#include "core/compare/compare_delete_item_notifier.h"

#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

#include <qcoro/qcorotimer.h>

namespace {

// A timer may fire slightly early, so the remainder is slept again: a 500 ms wait that wakes after
// 497 ms sleeps 3 ms more. Zero or a negative wait returns without sleeping.
QCoro::Task<> pauseFully(std::chrono::milliseconds wait) {
    QElapsedTimer waited;
    waited.start();
    for (qint64 left = wait.count(); left > 0; left = wait.count() - waited.elapsed()) {
        auto sleep = QCoro::sleepFor(std::chrono::milliseconds(left));
        co_await std::move(sleep);
    }
}

} // namespace

CompareDeleteItemNotifier::CompareDeleteItemNotifier(QObject *parent)
    : QObject(parent) {}

// Created on first use without a parent and never deleted, so running polls do not lose it.
CompareDeleteItemNotifier *CompareDeleteItemNotifier::instance() {
    static CompareDeleteItemNotifier *notifier = new CompareDeleteItemNotifier();
    return notifier;
}

void CompareDeleteItemNotifier::setLoading(bool loading) {
    if (m_state.isLoading == loading)
        return;
    m_state.isLoading = loading;
    Q_EMIT changed();
}

QCoro::Task<> CompareDeleteItemNotifier::addTransferItem(QList<FileItemPtr> files,
                                                         CompareItemPtr row, bool isLeftSide) {
    QPointer<CompareDeleteItemNotifier> self(this);
    m_state.isLeftSide = isLeftSide;
    m_state.isLoading = true;
    Q_EMIT changed();
    // Read before the wait and stored with the job, so its polls keep asking the same server if
    // the selection changes meanwhile.
    const std::optional<ConnectionInfo> connection = API::selectedConnection();
    auto deletion = FileOperation::deleteFileItems(AppContext::instance(), files);
    const FileOperationResult result = co_await std::move(deletion);
    if (!self)
        co_return;
    if (result.jobId > 0) {
        Q_EMIT jobFollowed(result.jobId);
        m_deleteItemList.append({result.jobId, row, isLeftSide, connection});
        // A running loop picks up the new entry on its next pass; a second loop would poll each
        // job twice.
        if (!m_polling) {
            m_polling = true;
            poll(++m_round);
        }
        co_return;
    }
    // Nothing started: the row keeps its entry and says why.
    const QString reason = result.anyRefused()
                               ? result.refusalText()
                               : AppLocalizations::of().operationFail(QStringLiteral("delete"));
    publishCompleted({CompletedDelete{row, isLeftSide, false, reason}});
    // Does nothing while deleteRows() is still sending, so one refused file does not end the busy
    // state midway.
    settleWhenIdle();
}

QCoro::Task<> CompareDeleteItemNotifier::deleteRows(QList<PlannedDelete> deletes, bool isLeftSide) {
    QPointer<CompareDeleteItemNotifier> self(this);
    m_stopRequested = false;
    m_state.isStopping = false;
    m_state.stopped.reset();
    m_actionTotal = deletes.size();
    m_actionDeleted = 0;
    // Stays set between files; otherwise a job ending before the next is sent would make the
    // action look finished.
    m_sending = true;
    setLoading(true);
    for (const PlannedDelete &planned : std::as_const(deletes)) {
        // Checked only between files: a delete whose start is being awaited still completes and is
        // followed.
        if (m_stopRequested)
            break;
        auto start = addTransferItem({planned.file}, planned.row, isLeftSide);
        co_await std::move(start);
        if (!self)
            co_return;
    }
    m_sending = false;
    settleWhenIdle();
}

void CompareDeleteItemNotifier::stop() {
    if (!m_sending && m_deleteItemList.isEmpty())
        return;
    m_stopRequested = true;
    m_state.isStopping = true;
    Q_EMIT changed();
}

// Called wherever sending or polling may have finished; the last caller to find everything idle
// does the work. If 5 files were planned and 2 were deleted before the stop, the state gets total
// 5 and deleted 2, leaving 3.
void CompareDeleteItemNotifier::settleWhenIdle() {
    if (m_sending || m_polling || !m_deleteItemList.isEmpty())
        return;
    if (m_stopRequested) {
        m_stopRequested = false;
        m_state.isStopping = false;
        m_state.stopped = StoppedDeletes{m_actionTotal, m_actionDeleted};
        m_state.isLoading = false;
        Q_EMIT changed();
        return;
    }
    setLoading(false);
}

QCoro::Task<> CompareDeleteItemNotifier::poll(quint64 round) {
    QPointer<CompareDeleteItemNotifier> self(this);
    while (true) {
        auto pause = pauseFully(m_pollInterval);
        co_await std::move(pause);
        if (!self || round != m_round)
            co_return;
        if (m_deleteItemList.isEmpty())
            break;
        QList<CompletedDelete> ended;
        // A copy, because entries can be appended to the member list while a status request is
        // awaited. For the same reason the entry is looked up again by job id before it is erased.
        const QList<DeleteItemsInfo> polled = m_deleteItemList;
        for (const DeleteItemsInfo &entry : polled) {
            auto request = API::getJobStatus(entry.jobId, entry.connection);
            const JobStatus status = co_await std::move(request);
            if (!self || round != m_round)
                co_return;
            // An answer without a finished flag counts as still running, so the job is asked about
            // again on the next pass.
            if (!status.finished.value_or(false))
                continue;
            // Published once: only the pass that removes the entry reports it.
            const auto it =
                std::find_if(m_deleteItemList.begin(), m_deleteItemList.end(),
                             [&](const DeleteItemsInfo &e) { return e.jobId == entry.jobId; });
            if (it == m_deleteItemList.end())
                continue;
            m_deleteItemList.erase(it);
            const QString error = status.error.value_or(QString());
            // An error text always means failure; without one, a missing success flag counts as
            // success.
            const bool success = error.isEmpty() && status.success.value_or(true);
            if (success)
                ++m_actionDeleted;
            ended.append({entry.row, entry.isLeftSide, success, success ? QString() : error});
        }
        if (!ended.isEmpty())
            publishCompleted(ended);
        if (m_deleteItemList.isEmpty())
            break;
    }
    // Cleared before settling, which would otherwise return early. No wait lies between the empty
    // check and this line, so a job added later starts a loop of its own.
    m_polling = false;
    settleWhenIdle();
}

void CompareDeleteItemNotifier::publishCompleted(const QList<CompletedDelete> &completed) {
    m_state.completed.append(completed);
    Q_EMIT changed();
}

std::optional<StoppedDeletes> CompareDeleteItemNotifier::takeStopped() {
    std::optional<StoppedDeletes> taken = m_state.stopped;
    m_state.stopped.reset();
    return taken;
}

QList<CompletedDelete> CompareDeleteItemNotifier::takeCompleted() {
    // Moved out and then cleared, so the same result is not applied to a row twice.
    QList<CompletedDelete> taken = std::move(m_state.completed);
    m_state.completed.clear();
    return taken;
}
