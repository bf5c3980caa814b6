#pragma once

#include "core/db/job.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

// The job manager's rows: the parents of one connection, each followed by its extra destinations
// while it is unfolded. Everything a cell shows is worked out once per reload, not per paint.
class JobTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        expander,
        name,
        type,
        source,
        destination,
        upcoming,
        lastExecution,
        created,
        history,
        columnTotal
    };
    enum Role {
        jobIdRole = Qt::UserRole + 1,
        isChildRole,
        hasChildrenRole,
        isExpandedRole,
        isScheduledRole,
        sourceRemoteRole,
        destinationRemoteRole,
        extraRemotesRole,
        arrowRole,
    };
    static constexpr int kColumnWidths[columnTotal] = {40, 230, 70, 180, 150, 150, 120, 100, 70};

    explicit JobTableModel(QObject *parent = nullptr);

    // All jobs of every connection, and the connection whose parents form the rows (none: the
    // jobs without a connection name).
    void setJobs(const QList<Job> &jobs, const std::optional<QString> &connectionName,
                 const QDateTime &now);
    void toggleExpanded(qint64 parentId);
    void setSelectedJobId(qint64 id);
    // The row of a job, -1 when it is not one.
    int rowOf(qint64 id) const;

    // Whether a column's header sorts the rows (the expander and the history do not).
    static bool isSortable(int column);
    // Orders the parents by the column's value; each parent keeps its extra destinations right
    // after it. The order holds across reloads.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }

    const QList<Job> &allJobs() const { return m_allJobs; }
    const QList<Job> &rows() const { return m_rows; }
    std::optional<Job> jobById(qint64 id) const;
    qint64 selectedJobId() const { return m_selectedJobId; }
    bool isExpanded(qint64 id) const { return m_expanded.contains(id); }
    // The ids a job's list names that exist among all jobs, in list order.
    QList<qint64> listedIds(const Job &job) const;

    // "MM-dd HH:mm" of a "yyyy-MM-dd HH:mm:ss" text: without its first five and last three
    // characters; empty when shorter than eight.
    static QString shortTime(const QString &text);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    struct Cells {
        bool scheduled = false;
        QString upcoming;
        bool hasChildren = false;
    };
    void rebuildRows();
    // The value a parent is ordered by in the sorted column.
    QString sortKey(const Job &job) const;

    QList<Job> m_allJobs;
    QHash<qint64, int> m_indexById;
    QHash<qint64, Cells> m_cells;
    std::optional<QString> m_connectionName;
    QList<Job> m_rows;
    QSet<qint64> m_expanded;
    qint64 m_selectedJobId = -1;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};
