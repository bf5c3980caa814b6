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

    explicit CompareDeleteItemNotifier(QObject *parent = nullptr);

    static CompareDeleteItemNotifier *instance();

    const CompareDeleteItemState &state() const { return m_state; }
    const QList<DeleteItemsInfo> &deleteItemList() const { return m_deleteItemList; }

    // Starts the delete job of one row's files and polls it.
    QCoro::Task<> addTransferItem(QList<FileItemPtr> files, CompareItemPtr row, bool isLeftSide);
    // Stops polling (the user closed the progress dialog): the jobs go on on the server, their
    // rows stay as they are until the next delete action polls them again.
    void stopPolling();
    // Hands over the ended deletions not yet applied, and forgets them.
    QList<CompletedDelete> takeCompleted();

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

    CompareDeleteItemState m_state;
    QList<DeleteItemsInfo> m_deleteItemList;
    std::chrono::milliseconds m_pollInterval{500};
    // Counts polling rounds; stopPolling() ends the round under way.
    quint64 m_round = 0;
    bool m_polling = false;
};
