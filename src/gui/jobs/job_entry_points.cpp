/*
 * Packs the caller's choices into the editor's arguments and opens the editor, or passes the job
 * id on to the job manager, so callers need neither dialog's header.
 */
#include "gui/jobs/job_entry_points.h"

#include "gui/jobs/job_editor_dialog.h"
#include "gui/jobs/job_manager_dialog.h"

JobEditorDialog *openJobEditor(QWidget *context, JobDialogMode mode, JobDialogType type,
                               std::optional<Job> job, int panelIndex,
                               std::function<void()> refreshJobs) {
    JobEditorDialog::Arguments arguments;
    arguments.mode = mode;
    arguments.type = type;
    arguments.job = std::move(job);
    arguments.panelIndex = panelIndex;
    arguments.refreshJobs = std::move(refreshJobs);
    return JobEditorDialog::show(std::move(arguments), context);
}

void openJobManager(QWidget *context, std::optional<qint64> jobId) {
    JobManagerDialog::show(context, jobId);
}
