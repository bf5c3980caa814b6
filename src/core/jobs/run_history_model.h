#pragma once

#include "core/db/history.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

class CoreTransferredNotifier;

// The runs of one destination in the run history's nine columns. The sort role gives each
// column's underlying value, so runs sort by time, size and count rather than by their text.
class RunHistoryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        executionType,
        startTime,
        timeSpent,
        status,
        totalSize,
        speed,
        files,
        jobType,
        deleteRow,
        columnCount_
    };
    static constexpr int kSortRole = Qt::UserRole + 1;
    // On the status column: whether a click opens the run's details.
    static constexpr int kHasDetailsRole = Qt::UserRole + 2;

    // `live`: the jobs the program follows; a run still going reads its figures from its job
    // there, as they grow (its stored row gets them only when it ends).
    explicit RunHistoryModel(qint64 jobType, QObject *parent = nullptr,
                             CoreTransferredNotifier *live = nullptr);

    void setRows(QList<History> rows);
    const QList<History> &rows() const { return m_rows; }
    History rowAt(int row) const { return m_rows.value(row); }
    // The row as shown: stored, or with the figures of its run still going.
    History shownRow(int row) const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    void liveFiguresChanged();

    qint64 m_jobType;
    QList<History> m_rows;
    QPointer<CoreTransferredNotifier> m_live;
};
