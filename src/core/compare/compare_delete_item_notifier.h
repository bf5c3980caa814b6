#pragma once

#include "core/compare/compare_delete_item_state.h"
#include "core/model/connection_info.h"
#include "core/model/file_item.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The compare delete poller: one server delete job per row, each polled every 500 ms until the
// server reports it ended; ended ones are published for the window to apply. A job that failed
// or never started is published as failed, so its row keeps its entry and shows why. One per
// process; it outlives the compare window.
class CompareDeleteItemNotifier : public QObject {
    Q_OBJECT
public:
    // A row's delete job being polled.
    struct DeleteItemsInfo {
        qint64 jobId = 0;
        CompareItemPtr row;
        bool isLeftSide = true;
        std::optional<ConnectionInfo> connection;
    };

    // One row's file a delete action deletes.
    struct PlannedDelete {
        FileItemPtr file;
        CompareItemPtr row;
    };

    explicit CompareDeleteItemNotifier(QObject *parent = nullptr);

    static CompareDeleteItemNotifier *instance();

    const CompareDeleteItemState &state() const { return m_state; }
    const QList<DeleteItemsInfo> &deleteItemList() const { return m_deleteItemList; }

    // Starts the delete job of one row's files and polls it.
    QCoro::Task<> addTransferItem(QList<FileItemPtr> files, CompareItemPtr row, bool isLeftSide);
    // A delete action: the rows' files one after another, each its own server job, until all
    // were sent or the user stops it.
    QCoro::Task<> deleteRows(QList<PlannedDelete> deletes, bool isLeftSide);
    // The user's stop: no further delete is sent; those already sent are followed to their end,
    // after which the state says how many files the action deleted and how many are left.
    void stop();
    // Hands over the ended deletions not yet applied, and forgets them.
    QList<CompletedDelete> takeCompleted();
    // Hands over how a stopped action ended, once it has, and forgets it.
    std::optional<StoppedDeletes> takeStopped();

    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }

Q_SIGNALS:
    void changed();
    // A delete job whose end, failed or not, this poller shows on its row; sent as soon as the
    // id is known, before the job can end.
    void jobFollowed(qint64 jobId);

private:
    QCoro::Task<> poll(quint64 round);
    void publishCompleted(const QList<CompletedDelete> &completed);
    void setLoading(bool loading);
    // Ends the busy state once nothing is being sent or followed, with a stop's account.
    void settleWhenIdle();

    CompareDeleteItemState m_state;
    QList<DeleteItemsInfo> m_deleteItemList;
    std::chrono::milliseconds m_pollInterval{500};
    // Counts polling rounds.
    quint64 m_round = 0;
    bool m_polling = false;
    // A delete action is still sending its deletes.
    bool m_sending = false;
    bool m_stopRequested = false;
    qint64 m_actionTotal = 0;
    qint64 m_actionDeleted = 0;
};
