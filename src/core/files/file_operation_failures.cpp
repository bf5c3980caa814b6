/*
 * Logs each reported failure, then signals it unless the job's starter shows it.
 */
#include "core/files/file_operation_failures.h"

#include "core/base/app_log.h"

FileOperationFailures *FileOperationFailures::instance() {
    static FileOperationFailures *failures = new FileOperationFailures();
    return failures;
}

void FileOperationFailures::report(const FileOperationFailure &failure) {
    appLogError(QStringLiteral("%1 job %2 failed: %3")
                    .arg(JobGroupTypes::displayText(failure.kind))
                    .arg(failure.jobId)
                    .arg(failure.error));
    // The mark is read here, so forget() must come after report(); otherwise the failure would be
    // signalled as well.
    if (isLeftToStarter(failure.jobId))
        return;
    Q_EMIT failed(failure);
}

void FileOperationFailures::forget(qint64 jobId) {
    m_followed.remove(jobId);
    m_leftToStarter.remove(jobId);
}
