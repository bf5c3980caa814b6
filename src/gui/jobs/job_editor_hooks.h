#pragma once

#include "core/db/job.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What the job screens need from areas they may not include; src/app fills them.
struct JobEditorHooks {
    // The remote and path of the selected tab of explorer panel `index` (empty when none).
    std::function<QPair<QString, QString>(int index)> panelRemoteAndPath;
    // How many explorer panels the main page shows (1 or 2).
    std::function<int()> activePanelCount;
    // Opens the dry-run dialog on the destination's job and the extra destinations' jobs.
    std::function<void(QWidget *context, Job job, QList<Job> extraJobs)> showDryRun;
    // Opens the run history of a job and its extra destinations on the given tab.
    std::function<void(QWidget *context, QList<Job> jobs, int initialTab)> showRunHistory;
};

JobEditorHooks &jobEditorHooks();
