#pragma once

#include "core/model/job_group_type.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

// A job of a file operation that the server ended with an error.
struct FileOperationFailure {
    qint64 jobId = -1;
    JobGroupType kind = JobGroupType::copy;
    // What the job worked on and where: the entries' names and the target's text.
    QStringList names;
    QString target;
    // The server's error text ("Error" when it gave none).
    QString error;
    // What the failed transfer left in its target and what became of it; empty when nothing.
    QString leftovers;
};

// Where the file operations report jobs that ended in failure, so that the user reads the reason
// instead of finding it only in the stored history. One for the process; the explorer shows
// what it reports.
class FileOperationFailures : public QObject {
    Q_OBJECT
public:
    static FileOperationFailures *instance();

    void report(const FileOperationFailure &failure);
    // Whether a job is one of ours, followed to its end with a report of its own (the generic
    // "job encountered errors" notice would only repeat it without the reason).
    bool isFollowed(qint64 jobId) const { return m_followed.contains(jobId); }
    void follow(qint64 jobId) { m_followed.insert(jobId); }
    // Ends both marks of a job once its end was handled.
    void forget(qint64 jobId);
    // A job whose starter shows its failure on a screen of its own (the compare window on its
    // rows): the failure is logged, not raised a second time.
    void leaveToStarter(qint64 jobId) { m_leftToStarter.insert(jobId); }
    bool isLeftToStarter(qint64 jobId) const { return m_leftToStarter.contains(jobId); }

Q_SIGNALS:
    void failed(const FileOperationFailure &failure);

private:
    FileOperationFailures() = default;

    QSet<qint64> m_followed;
    QSet<qint64> m_leftToStarter;
};
