#pragma once

#include "core/db/history.h"

#include <QAbstractTableModel>
#include <QList>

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

    explicit RunHistoryModel(qint64 jobType, QObject *parent = nullptr);

    void setRows(QList<History> rows);
    const QList<History> &rows() const { return m_rows; }
    History rowAt(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    qint64 m_jobType;
    QList<History> m_rows;
};
