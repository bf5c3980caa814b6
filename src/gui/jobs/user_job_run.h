#pragma once

#include "core/db/job.h"
#include "core/jobs/job_runner.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

class QWidget;

// What one one-way sync would delete in its destination, as its dry run counted it.
struct SyncDeletions {
    QString destination;
    qint64 files = 0;
    qint64 folders = 0;
    // Why it could not be counted; empty when it was.
    QString error;

    bool deletesAnything() const { return files > 0 || folders > 0; }
};

// The question's message for the counts (those that delete nothing are left out) in the interface
// language; empty when no sync deletes anything and every count succeeded.
QString syncDeletionsMessage(const QList<SyncDeletions> &counts);

// The one way runs the user asked for start (the editor's Run, the job manager's Run; never a
// schedule): each one-way sync among them is first tried as a dry run, with a progress dialog the
// user may cancel, and when one would delete files or folders in its destination, or could not be
// counted, the user is asked, with Cancel the default, before anything starts. Then the jobs start
// in list order, the first with `firstFlags`. True when they were started; false when the user
// cancelled or the first could not start.
QCoro::Task<bool> startRunsAskedByUser(QWidget *context, QList<Job> jobs, JobRunFlags firstFlags);
