#pragma once

#include "core/jobs/transfer_row.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class CoreTransferredNotifier;

// The rows of the transfers list, built from the group list and kept current with it, and the
// chosen status filter. A change of some groups in place (a running job's report, an expanded
// group) rebuilds only their rows.
class JobTransferNotifier : public QObject {
    Q_OBJECT
public:
    explicit JobTransferNotifier(CoreTransferredNotifier *source, QObject *parent = nullptr);

    static JobTransferNotifier *instance();

    // Every row of the visible groups: a group row, then its file rows when it is expanded.
    const QList<TransferJob> &rows() const { return m_rows; }
    // The rows the filter lets through.
    QList<TransferJob> visibleRows() const;
    // The rows of one group the filter lets through, in order (none when it is not listed).
    QList<TransferJob> visibleRowsOf(const JobGroupInfoPtr &group) const;

    TransfersFilter filter() const { return m_filter; }
    // Marks each group by whether its status passes (the group's filterVisible) and publishes.
    void setFilter(TransfersFilter filter);

    // Builds the rows of a group list (newest first). Drops from each group's in-progress list the
    // files that have since been reported transferred.
    static QList<TransferJob> buildRows(const QList<JobGroupInfoPtr> &groups);
    // The same for one group, appended to rows.
    static void appendGroupRows(QList<TransferJob> &rows, const JobGroupInfoPtr &group);
    static TransferJob groupRow(const JobGroupInfoPtr &group);
    static TransferJob fileRow(const JobGroupInfoPtr &group, const TransferredItem &file,
                               int fileCount);

public Q_SLOTS:
    void rebuild();

Q_SIGNALS:
    // Any row may have changed, come or gone.
    void changed();
    // Only the rows of these groups changed; which rows the filter lets through did not change
    // otherwise (a group that now passes the filter or no longer does is a changed()).
    void groupsUpdated(const QList<JobGroupInfoPtr> &groups);

private:
    void applyFilter();
    void updateGroups(const QList<JobGroupInfoPtr> &groups);
    void indexGroups();
    // Moves the recorded row of every group listed below `start` by delta rows.
    void shiftGroupRows(qsizetype start, qsizetype delta);
    // The number of rows of the group whose row is at `start`.
    qsizetype blockSize(qsizetype start) const;

    QPointer<CoreTransferredNotifier> m_source;
    QList<TransferJob> m_rows;
    // Where each listed group's row is in m_rows.
    QHash<const JobGroupInfo *, qsizetype> m_groupRow;
    TransfersFilter m_filter = TransfersFilter::all;
};
