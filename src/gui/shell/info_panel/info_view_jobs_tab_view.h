#pragma once

#include "core/jobs/transfer_row.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;
class QTableView;
class QTimer;
class RebuildLimiter;
class TransferTableModel;

// The Transferring tab: the transfer groups of this run and of earlier runs with their progress,
// status, speed and time left; an expanded group lists its files. A row's buttons expand it or
// cancel its job; a failed or cancelled status opens the error sheet; a double click opens the
// group's source and destination in the explorer panels.
//
// The table follows the transfer rows and the job monitor, rebuilt at most every 400 ms; a
// change inside that time is shown by a trailing rebuild when it is over. A rebuild after some
// groups changed in place (running jobs) touches only their rows.
class InfoViewJobsTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRebuildIntervalMs = 400;
    using OpenSourceAndDestination = std::function<void(QString src, QString dst)>;

    explicit InfoViewJobsTabView(OpenSourceAndDestination openSourceAndDestination,
                                 QWidget *parent = nullptr);

    TransferTableModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    QLabel *emptyLabel() const { return m_empty; }
    RebuildLimiter *limiter() const { return m_limiter; }
    bool showsEmptyText() const;

    // A change of the rows, the filter or the published folders: all rows are taken again.
    void requestRebuild();

    // The row's expand button, cancel button, status chip and double click.
    void toggleExpand(int row);
    void showTransferCancellationDialog(qint64 jobId);
    void showErrorSnackBar(const QString &details, const QString &file, const QString &message);
    void onJobRowDoubleTap(int row);

    // What "Copy error" puts on the clipboard.
    static QString errorText(const QString &details, const QString &file, const QString &message);

Q_SIGNALS:
    void rebuilt();

protected:
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Only these groups' rows changed: the next rebuild takes theirs alone.
    void requestGroupUpdate(const QList<JobGroupInfoPtr> &groups);
    void rebuild();
    void configureColumns();
    int valueWidth(int column, const TransferJob &row) const;
    // The value columns as wide as their rows' values need; Status as wide as its chips and
    // two-line explanations need, from what the paths leave.
    void fitColumns();
    // Armed for just after the next midnight: rows of the day before then show their date.
    void followTheDay();
    void onCellReleased(const QPoint &position);

    OpenSourceAndDestination m_openSourceAndDestination;
    TransferTableModel *m_model;
    QTableView *m_table;
    QLabel *m_empty;
    QStackedWidget *m_stack;
    RebuildLimiter *m_limiter;
    bool m_takeAllRows = true;
    QList<JobGroupInfoPtr> m_changedGroups;
    QTimer *m_dayTimer = nullptr;
};
