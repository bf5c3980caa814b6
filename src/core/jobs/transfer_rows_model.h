#pragma once

#include "core/jobs/transfer_row.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class JobTransferNotifier;

// The transfers table: the rows the chosen filter lets through, one column per figure. Types
// whose progress means nothing (delete, rename, new folder) show "-" for speed, time left and
// percentage.
class TransferRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        StatusColumn,
        TypeColumn,
        SourceColumn,
        DestinationColumn,
        SizeColumn,
        TransferredColumn,
        PercentageColumn,
        SpeedColumn,
        TimeLeftColumn,
        FilesColumn,
        StartTimeColumn,
        ColumnCount
    };
    enum Role {
        StatusRole = Qt::UserRole + 1, // int: TransferJobStatus
        IsErrorRole,                   // bool
        IsChildRole,                   // bool
        IsExpandedRole,                // bool
        JobIdRole,                     // qint64
        ProgressRole,                  // double, 0 to 1
        ShowsProgressRole,             // bool
    };

    explicit TransferRowsModel(JobTransferNotifier *source, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const TransferJob &rowAt(int row) const { return m_rows.at(row); }

public Q_SLOTS:
    void refresh();

private:
    QPointer<JobTransferNotifier> m_source;
    QList<TransferJob> m_rows;
};
