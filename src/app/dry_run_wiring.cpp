/*
 * Fills two job editor hooks with lambdas that open the dry run and run history dialogs, moving
 * their by-value job arguments into the call.
 */
#include "app/dry_run_wiring.h"

#include "gui/jobs/dry_run_dialog.h"
#include "gui/jobs/job_editor_hooks.h"
#include "gui/jobs/run_history_dialog.h"

void installDryRunWiring() {
    JobEditorHooks &hooks = jobEditorHooks();
    hooks.showDryRun = [](QWidget *context, Job job, QList<Job> extraJobs) {
        showDryRunDialog(context, std::move(job), std::move(extraJobs));
    };
    hooks.showRunHistory = [](QWidget *context, QList<Job> jobs, int initialTab) {
        showRunHistoryDialog(context, std::move(jobs), initialTab);
    };
}
