#pragma once

#include "core/db/job.h"
#include "core/jobs/run_history.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QSortFilterProxyModel;
class QTableView;
class RunHistoryModel;

// The runs of one destination: a sortable table, a delete button per row, and the failure
// details behind an "error" status.
class RunHistoryTab : public QWidget {
    Q_OBJECT
public:
    explicit RunHistoryTab(Job job, QWidget *parent = nullptr);

    const Job &job() const { return m_job; }
    RunHistoryModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }

    // Reads the rows of the range again (every row when it is empty).
    QCoro::Task<> reload(HistoryDateRange range);
    HistoryDateRange range() const { return m_range; }

Q_SIGNALS:
    // A read ended and its rows are shown.
    void rowsShown();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Shares the table's width out by the columns' weights, Delete always in view.
    void fitColumns();
    void onClicked(const QModelIndex &index);
    QCoro::Task<> deleteRow(qint64 historyId);

    Job m_job;
    HistoryDateRange m_range;
    quint64 m_readSerial = 0;
    RunHistoryModel *m_model = nullptr;
    QSortFilterProxyModel *m_proxy = nullptr;
    QTableView *m_table = nullptr;
};
