#pragma once

#include "core/db/job.h"
#include "core/jobs/job_dry_run.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "gui/widgets/dialog_overlay.h"
class QStackedLayout;
class QVBoxLayout;

// Opens the dry run of a job and its extra destinations over the context's window: a modal
// dialog that a click outside does not close. Returns the layer (null when nothing could open).
DialogOverlay *showDryRunDialog(QWidget *context, Job job, QList<Job> extraJobs);

// The dialog's content: "Process Job" with a spinner and Cancel while the runs go on, then one
// summary per destination with a link to its details. A run that fails closes the dialog and
// leaves the Notice with rclone's messages in its place.
class JobDryRunDialog : public QWidget {
    Q_OBJECT
public:
    JobDryRunDialog(Job job, QList<Job> extraJobs, QWidget *parent = nullptr);

    // Starts the runs; the dialog closes its overlay itself on cancel or error.
    void start(DialogOverlay *overlay);
    void cancel();

    bool isLoading() const { return m_loading; }

Q_SIGNALS:
    // All runs ended without error and the summaries are shown.
    void resultsShown();

private:
    QCoro::Task<> run();
    void showResults(const DryRunReport &report);
    void showDetails(const QStringList &logDetails);

    Job m_job;
    QList<Job> m_extraJobs;
    std::shared_ptr<DryRunCancel> m_cancel = std::make_shared<DryRunCancel>();
    QPointer<DialogOverlay> m_overlay;
    bool m_loading = true;
    QStackedLayout *m_pages = nullptr;
    QVBoxLayout *m_results = nullptr;
};
