#pragma once

#include "core/base/async_mutex.h"
#include "core/base/speed_calculator.h"
#include "core/compare/transfer_items_info.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>

class CoreStatsNotifier;

// The compare copy queue: one server copy job per queued file, started in order with at most
// four running at once, each followed until the server reports it finished. Bytes come from the
// job monitor's statistics. A copy that never started, or whose job could no longer be followed,
// counts as failed, so every action ends. One per process; it outlives the compare window, and
// each copy action empties it first.
class TransferItemsNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRunningJobs = 4;
    // Unanswered status requests in a row after which a job counts as lost.
    static constexpr int kMaxStatusFailures = 3;

    // stats: the process's statistics list when null.
    explicit TransferItemsNotifier(CoreStatsNotifier *stats = nullptr, QObject *parent = nullptr);

    static TransferItemsNotifier *instance();

    const TransferItemsInfo &state() const { return m_state; }
    int runningJobs() const { return int(m_activeJobIds.size()); }

    // Queues one copy and starts what the limit allows; completes once those starts were sent.
    QCoro::Task<> addTransferItem(TransferItemPtr item);
    // Queues the copies of one action together before any starts: the totals count them all
    // from the first change published, so a copy that fails at once never reads as the end.
    QCoro::Task<> addTransferItems(QList<TransferItemPtr> items);
    // Empties the queue and the totals (before a new action).
    void clearTransferItems();
    // Stops every running job (job/stop) and fails every copy not finished.
    QCoro::Task<> cancelTransferring();

    // How often a running job is asked for its status (tests shorten it).
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

Q_SIGNALS:
    void changed();
    // A copy job whose end, failed or not, this queue shows on its row; sent as soon as the id
    // is known, before the job can end.
    void jobFollowed(qint64 jobId);

private:
    QCoro::Task<> processQueue();
    QCoro::Task<> startFileTransfer(TransferItemPtr item);
    QCoro::Task<> monitorTransferCompletion(qint64 jobId, std::optional<ConnectionInfo> connection,
                                            quint64 generation);
    void finishJob(qint64 jobId, bool success, const QString &error);
    void failItem(const TransferItemPtr &item, const QString &error);
    void updateTransferItems();
    void recomputeAndPublish();

    QPointer<CoreStatsNotifier> m_stats;
    TransferItemsInfo m_state;
    QList<TransferItemPtr> m_transferQueue;
    QSet<qint64> m_activeJobIds;
    AsyncMutex m_lock;
    SpeedCalculator m_speedCalculator{3};
    std::chrono::milliseconds m_pollInterval{500};
    // Counts clears: a follower of an earlier action only lets its slot go.
    quint64 m_generation = 0;
};
