#include "core/jobs/transfer_row.h"

#include "core/base/file_size_formatter.h"
#include "core/base/path_helpers.h"

#include <QStringList>

#include <cmath>

namespace {

QString capitalized(const QString &text) {
    if (text.isEmpty())
        return text;
    return text.left(1).toUpper() + text.mid(1);
}

QString lastComponent(const QString &path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// "//x" shows as "/x" and ":x" as "x": rclone's on-the-fly and local forms.
QString trimmedRemotePath(const QString &path) {
    if (path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1Char(':')))
        return path.mid(1);
    return path;
}

bool typeIsOneOf(const QString &type, std::initializer_list<const char *> names) {
    for (const char *name : names) {
        if (type == QLatin1String(name))
            return true;
    }
    return false;
}

QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

TransferJobStatusInfo makeStatus(TransferJobStatus status, const char *label, bool isError = false,
                                 QString detail = {}) {
    return TransferJobStatusInfo{status, QString::fromLatin1(label), isError, std::move(detail)};
}

} // namespace

QString TransferJobStatusInfo::getStatusExplain() const {
    switch (status) {
    case TransferJobStatus::queued:
        return QStringLiteral("Waiting for available workers.");
    case TransferJobStatus::running:
        return QStringLiteral("Transferring... Time left is estimated from current speed.");
    case TransferJobStatus::successOperated:
        return QStringLiteral("Completed - changes applied.");
    case TransferJobStatus::successNoOperation:
        return QStringLiteral("Completed - no changes detected.");
    case TransferJobStatus::failed:
        return detail.isEmpty() ? QStringLiteral("Transfer failed due to errors.") : detail;
    case TransferJobStatus::canceled:
        return QStringLiteral("Stopped by user.");
    }
    return {};
}

int countErrorMarks(const JobGroupInfo &group) {
    int marks = 0;
    if (group.hasTransferredFiles())
        marks += group.filesWithErrors() + (group.errors > 0 ? 1 : 0);
    if (group.errors > 0)
        ++marks;
    if (group.failedByStatus)
        ++marks;
    return marks;
}

TransferJobStatusInfo TransferJob::getStatusInfo() const {
    return builtStatus ? *builtStatus : currentStatus();
}

TransferJobStatusInfo TransferJob::currentStatus() const {
    const JobGroupInfo *g = group.get();
    if (isChild) {
        if (bytes < 1) {
            if (!g || !g->isFinished)
                return makeStatus(TransferJobStatus::queued, "Queued");
            // An empty file is transferred without moving a byte.
            if (totalBytes == 0 && error.isEmpty())
                return makeStatus(TransferJobStatus::successOperated, "Success");
            return makeStatus(TransferJobStatus::failed, "Failed");
        }
        if (error.isEmpty()) {
            if (!(totalBytes >= 1 && totalBytes == bytes))
                return makeStatus(TransferJobStatus::running, "Running");
            if (speed != 0 || !g)
                return makeStatus(TransferJobStatus::successOperated, "Success");
            switch (g->jobGroupType) {
            case JobGroupType::copy:
            // A file moved on the server itself moves no byte, but it was moved.
            case JobGroupType::move:
            case JobGroupType::upload:
            case JobGroupType::download:
            case JobGroupType::delete_:
            case JobGroupType::newFolder:
                return makeStatus(TransferJobStatus::successOperated, "Success");
            default:
                break;
            }
            return g->speed == 0 ? makeStatus(TransferJobStatus::successNoOperation, "No Changes")
                                 : makeStatus(TransferJobStatus::successOperated, "Success");
        }
        TransferJobStatusInfo info;
        info.status = g && g->isCancelJob ? TransferJobStatus::canceled : TransferJobStatus::failed;
        info.label = capitalized(error);
        info.isError = true;
        return info;
    }

    if (!isFinish) {
        return bytes <= 0 ? makeStatus(TransferJobStatus::queued, "Queued")
                          : makeStatus(TransferJobStatus::running, "Running");
    }
    // A job the user stopped reads as stopped, as its history does, also when rclone ended it
    // without an error (the stop came as its last file was done).
    if (g && g->isCancelJob)
        return makeStatus(TransferJobStatus::canceled, "Stopped", true);
    const int marks = g ? countErrorMarks(*g) : 0;
    if (marks != 0) {
        return makeStatus(TransferJobStatus::failed, "Failed", true, capitalized(error));
    }
    // A saved job's run is ended by its end step, which may still fail it (a look-alike pair it
    // left out): the row gives no verdict before its history has one. Explorer transfers show
    // their end as soon as it is known.
    if (g && g->completionPending && g->savedJobId)
        return makeStatus(TransferJobStatus::running, "Running");
    // A copy of empty files moves no byte but still copied something.
    if (totalBytes != 0 || receivedFiles > 0)
        return makeStatus(TransferJobStatus::successOperated, "Success");
    // A move that succeeded moved something, also when the server renamed a folder in one step
    // and counted nothing.
    if (typeIsOneOf(jobType, {"Delete", "New Folder", "Rename", "Move"}))
        return makeStatus(TransferJobStatus::successOperated, "Success");
    // Its completion step may still bring something over (a copied empty folder is made then).
    if (g && g->completionPending)
        return makeStatus(TransferJobStatus::running, "Running");
    return makeStatus(TransferJobStatus::successNoOperation, "No Changes");
}

QString TransferJob::displaySpeed() const {
    const double value = speed < 0 ? 0 : speed;
    if (value >= 1048576)
        return QString::number(value / 1048576, 'f', 2) + QStringLiteral(" MB/s");
    if (value >= 1024)
        return QString::number(value / 1024, 'f', 2) + QStringLiteral(" kB/s");
    return QString::number(value, 'f', 2) + QStringLiteral(" B/s");
}

QString TransferJob::displaySize() const {
    return FileSizeFormatter::readableFileSize(totalBytes);
}

QString TransferJob::receivedSize() const {
    return FileSizeFormatter::readableFileSize(bytes);
}

QString TransferJob::displayPercentage() const {
    // Only a success reads as complete: a failed or stopped job is judged by what it moved, also
    // when its reason is not known (groups stored before reasons were kept).
    if (isFinish && error.isEmpty()) {
        const TransferJobStatus status = getStatusInfo().status;
        if (status == TransferJobStatus::successOperated ||
            status == TransferJobStatus::successNoOperation)
            return QStringLiteral("100%");
    }
    if (totalBytes == 0)
        return QStringLiteral("0%");
    double percent = static_cast<double>(bytes) / static_cast<double>(totalBytes) * 100.0;
    if (percent < 0)
        percent = 0;
    return QString::number(static_cast<qint64>(std::round(percent))) + QLatin1Char('%');
}

double TransferJob::getProgress() const {
    // A move that succeeded moved something, also when the server renamed a folder in one step
    // and counted nothing.
    if (typeIsOneOf(jobType, {"Delete", "New Folder", "Rename", "Move"}))
        return ((isFinish && error.isEmpty()) || (isChild && bytes > 0)) ? 1.0 : 0.0;
    if (totalBytes == 0)
        return 0;
    return static_cast<double>(bytes) / static_cast<double>(totalBytes);
}

QString TransferJob::getFiles() const {
    if (receivedFiles == 0 && totalFiles == 0)
        return {};
    if (jobType == QLatin1String("Delete"))
        return QString::number(receivedFiles);
    return QString::number(receivedFiles) + QLatin1Char('/') + QString::number(totalFiles);
}

QString TransferJob::getRemainingTime() const {
    const qint64 left = totalBytes - bytes;
    qint64 seconds = 0;
    if (left >= 0 && speed > 0)
        seconds = static_cast<qint64>(static_cast<double>(left) / speed);
    if (group && group->isFinished && left >= 1)
        return QStringLiteral("-");
    const qint64 hours = seconds / 3600;
    if (hours >= 8760)
        return QStringLiteral("∞");
    const qint64 minutes = (seconds / 60) % 60;
    const qint64 secs = seconds % 60;
    if (hours == 0 && minutes == 0 && secs == 0)
        return QStringLiteral("-");
    return twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') +
           twoDigits(secs);
}

QString TransferJob::getFormattedStartTime() const {
    return startTime.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString TransferJob::getJobNumber(const QDate &today) const {
    // A transfer cut off before the server answered its start never got a number: its time alone.
    const QString number = jobId > 0 ? QLatin1Char('#') + QString::number(jobId) : QString();
    if (!startTime.isValid())
        return number;
    const QString when = startTime.date() == today
                             ? startTime.toString(QStringLiteral("HH:mm:ss"))
                             : startTime.toString(QStringLiteral("yyyy-MM-dd"));
    return number.isEmpty() ? when : number + QStringLiteral(" \u00b7 ") + when;
}

QString TransferJob::getSrcRemotePath() const {
    const QString src = trimmedRemotePath(srcRemotePath);
    if (!isChild)
        return src;
    if (jobType == QLatin1String("Upload"))
        return lastComponent(name);
    return removePrefix(src, name);
}

QString TransferJob::getDstRemotePath() const {
    const QString dst = trimmedRemotePath(dstRemotePath);
    if (jobType == QLatin1String("Download"))
        return isChild ? lastComponent(dst) : getParentPath(dst);
    if (isChild) {
        if (jobType == QLatin1String("Delete"))
            return QStringLiteral("(Delete)");
        if (typeIsOneOf(jobType, {"Copy", "Move", "Upload"}))
            return QStringLiteral("(New)");
        return removePrefix(dst, name);
    }
    if (jobType == QLatin1String("Delete")) {
        // What was asked, not what rclone happened to count by then: a removed folder's group
        // carries its name.
        if (group && !group->srcPath.isEmpty())
            return QStringLiteral("(Folder deleted)");
        return QStringLiteral("(Delete)");
    }
    return dst;
}

bool TransferJob::showsProgress() const {
    return JobGroupTypes::showProgress(jobType);
}

QString TransferJob::toString() const {
    QStringList lines;
    lines << QStringLiteral("jobId: %1").arg(jobId) << QStringLiteral("jobType: ") + jobType
          << QStringLiteral("srcRemotePath: ") + srcRemotePath
          << QStringLiteral("dstRemotePath: ") + dstRemotePath
          << QStringLiteral("bytes: %1").arg(bytes)
          << QStringLiteral("totalBytes: %1").arg(totalBytes)
          << QStringLiteral("speed: %1").arg(speed) << QStringLiteral("name: ") + name
          << QStringLiteral("isChild: %1").arg(isChild)
          << QStringLiteral("isExpanded: %1").arg(isExpanded)
          << QStringLiteral("startTime: ") + startTime.toString(Qt::ISODate)
          << QStringLiteral("error: ") + error << QStringLiteral("totalFiles: %1").arg(totalFiles)
          << QStringLiteral("receivedFiles: %1").arg(receivedFiles)
          << QStringLiteral("isFinish: %1").arg(isFinish);
    return lines.join(QLatin1Char('\n'));
}

bool statusPassesFilter(TransferJobStatus status, TransfersFilter filter) {
    switch (filter) {
    case TransfersFilter::all:
        return true;
    case TransfersFilter::running:
        return status == TransferJobStatus::queued || status == TransferJobStatus::running;
    case TransfersFilter::failedOrCanceled:
        return status == TransferJobStatus::failed || status == TransferJobStatus::canceled;
    case TransfersFilter::success:
        return status == TransferJobStatus::successOperated ||
               status == TransferJobStatus::successNoOperation;
    }
    return true;
}

bool matchesTransferJob(const TransferJob &row, TransfersFilter filter) {
    if (row.isChild)
        return row.group && row.group->filterVisible && row.group->isExpanded;
    if (filter == TransfersFilter::all)
        return true;
    return row.group && row.group->filterVisible;
}
