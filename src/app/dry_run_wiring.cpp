#include "app/dry_run_wiring.h"

#include "gui/jobs/dry_run_dialog.h"
#include "gui/jobs/job_editor_hooks.h"

void installDryRunWiring() {
    jobEditorHooks().showDryRun = [](QWidget *context, Job job, QList<Job> extraJobs) {
        showDryRunDialog(context, std::move(job), std::move(extraJobs));
    };
}
