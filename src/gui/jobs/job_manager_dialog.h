#pragma once

#include "core/db/job.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class CustomFilledButton;
class DialogOverlay;
class JobTableModel;
class QStackedWidget;
class QTableView;
class QTimer;

// The saved jobs of the selected connection in a table, with the actions that add, edit,
// duplicate, delete, try and run them.
class JobManagerDialog : public QWidget {
    Q_OBJECT
public:
    // Opens over context's window (the dialog host when null) with the job selected, and returns
    // at once.
    static JobManagerDialog *show(QWidget *context, std::optional<qint64> jobId = std::nullopt);

    explicit JobManagerDialog(std::optional<qint64> jobId, QWidget *parent = nullptr);

    JobTableModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    bool isLoading() const { return m_loading; }
    std::optional<Job> selectedJob() const;
    // The server jobs of the selected job (and its extra destinations) the monitor follows.
    QList<qint64> runningJobIds() const;
    DialogOverlay *overlay() const { return m_overlay; }

    void selectRow(int row);
    void addJob();
    void editJob();
    QCoro::Task<> duplicateJob();
    QCoro::Task<> deleteJob();
    void dryRun();
    QCoro::Task<> run();
    QCoro::Task<> refreshJobs();
    void showHistory(int row);
    void showSchedule(int row);
    // The menu's flows: every saved job into a file on a picked remote folder, and a picked
    // file's jobs added as new ones.
    QCoro::Task<> exportJobs();
    QCoro::Task<> importJobs();

Q_SIGNALS:
    // A reading of the jobs ended.
    void jobsRead();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onCellClicked(const QModelIndex &index);
    void onHeaderClicked(int column);
    QCoro::Task<> readJobs();
    QCoro::Task<> runBisync(Job job);
    QCoro::Task<> startRun(Job job, QList<Job> extras, bool withResync);
    void updateButtons();
    void scheduleReread();
    void closeManager();

    std::optional<QString> m_connectionName;
    qint64 m_selectedJobId = -1;
    bool m_loading = true;
    int m_selectedMonthIndex = 0;
    QPointer<DialogOverlay> m_overlay;
    JobTableModel *m_model = nullptr;
    QTableView *m_table = nullptr;
    QStackedWidget *m_body = nullptr;
    QList<CustomFilledButton *> m_selectionButtons;
    CustomFilledButton *m_run = nullptr;
    QTimer *m_rereadTimer = nullptr;
    // Where the last press in the table was, to tell the schedule mark from the rest of a cell.
    QPoint m_pressPosition;
    // The job given at opening is brought into view once its row is there.
    bool m_scrollToSelection = false;
};
