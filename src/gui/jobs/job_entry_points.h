#pragma once

#include "core/db/job.h"
#include "core/jobs/job_draft.h"

#include <functional>
#include <optional>

class JobEditorDialog;
class QWidget;

// Where the ribbon, the explorer and the job manager open the job screens.
JobEditorDialog *openJobEditor(QWidget *context, JobDialogMode mode, JobDialogType type,
                               std::optional<Job> job = std::nullopt, int panelIndex = 0,
                               std::function<void()> refreshJobs = {});
// Opens the job manager, on the given job when there is one.
void openJobManager(QWidget *context, std::optional<qint64> jobId = std::nullopt);
