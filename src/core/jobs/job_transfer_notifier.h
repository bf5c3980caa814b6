#pragma once

#include "core/jobs/transfer_row.h"

#include <QList>
#include <QObject>
#include <QPointer>

class CoreTransferredNotifier;

// The rows of the transfers list, rebuilt from the group list every time it changes, and the
// chosen status filter.
class JobTransferNotifier : public QObject {
    Q_OBJECT
public:
    explicit JobTransferNotifier(CoreTransferredNotifier *source, QObject *parent = nullptr);

    static JobTransferNotifier *instance();

    // Every row of the visible groups: a group row, then its file rows when it is expanded.
    const QList<TransferJob> &rows() const { return m_rows; }
    // The rows the filter lets through.
    QList<TransferJob> visibleRows() const;

    TransfersFilter filter() const { return m_filter; }
    // Marks each group by whether its status passes (the group's filterVisible) and publishes.
    void setFilter(TransfersFilter filter);

    // Builds the rows of a group list (newest first). Drops from each group's in-progress list the
    // files that have since been reported transferred.
    static QList<TransferJob> buildRows(const QList<JobGroupInfoPtr> &groups);
    static TransferJob groupRow(const JobGroupInfoPtr &group);
    static TransferJob fileRow(const JobGroupInfoPtr &group, const TransferredItem &file,
                               int fileCount);

public Q_SLOTS:
    void rebuild();

Q_SIGNALS:
    void changed();

private:
    void applyFilter();

    QPointer<CoreTransferredNotifier> m_source;
    QList<TransferJob> m_rows;
    TransfersFilter m_filter = TransfersFilter::all;
};
