#include "core/jobs/job_transfer_notifier.h"

#include "core/jobs/core_transferred_notifier.h"

#include <QSet>

#include <algorithm>

JobTransferNotifier::JobTransferNotifier(CoreTransferredNotifier *source, QObject *parent)
    : QObject(parent)
    , m_source(source) {
    if (m_source) {
        connect(m_source, &CoreTransferredNotifier::changed, this, &JobTransferNotifier::rebuild);
        rebuild();
    }
}

JobTransferNotifier *JobTransferNotifier::instance() {
    static JobTransferNotifier *notifier =
        new JobTransferNotifier(CoreTransferredNotifier::instance());
    return notifier;
}

QList<TransferJob> JobTransferNotifier::visibleRows() const {
    QList<TransferJob> visible;
    for (const TransferJob &row : m_rows) {
        if (matchesTransferJob(row, m_filter))
            visible.append(row);
    }
    return visible;
}

void JobTransferNotifier::setFilter(TransfersFilter filter) {
    m_filter = filter;
    applyFilter();
    Q_EMIT changed();
}

void JobTransferNotifier::rebuild() {
    m_rows = m_source ? buildRows(m_source->state()) : QList<TransferJob>();
    applyFilter();
    Q_EMIT changed();
}

void JobTransferNotifier::applyFilter() {
    // Judged again on every rebuild, so a job that finishes leaves the "running" view by itself.
    for (const TransferJob &row : m_rows) {
        if (!row.isChild && row.group)
            row.group->filterVisible = statusPassesFilter(row.getStatusInfo().status, m_filter);
    }
}

TransferJob JobTransferNotifier::groupRow(const JobGroupInfoPtr &group) {
    TransferJob row;
    row.jobId = group->jobId().value_or(0);
    row.jobType = group->jobGroupTypeText();
    row.srcRemotePath = group->srcRemote;
    row.dstRemotePath = group->dstRemote;
    row.bytes = group->bytes;
    row.totalBytes = group->totalBytes;
    row.speed = group->speed;
    row.isChild = false;
    row.isExpanded = group->isExpanded;
    row.startTime = group->startTime;
    row.error = group->errors >= 1 ? group->lastError : QString();
    row.totalFiles = group->totalTransfers;
    row.receivedFiles = group->transfers;
    row.isFinish = group->isFinished;
    row.group = group;
    return row;
}

TransferJob JobTransferNotifier::fileRow(const JobGroupInfoPtr &group, const TransferredItem &file,
                                         int fileCount) {
    TransferJob row;
    row.jobId = group->jobId().value_or(0);
    row.jobType = group->jobGroupTypeText();
    row.srcRemotePath = group->srcRemote;
    row.dstRemotePath = group->dstRemote;
    row.bytes = file.bytes.value_or(0);
    row.totalBytes = file.size.value_or(0);
    row.speed = fileCount == 1 ? group->speed : file.getSpeed();
    row.name = file.name.value_or(QString());
    row.isChild = true;
    row.isExpanded = false;
    row.startTime = group->startTime;
    row.error = file.error.value_or(QString());
    const bool checked = file.checked.value_or(false);
    row.totalFiles = checked ? 1 : 0;
    row.receivedFiles = checked && row.error.isEmpty() ? 1 : 0;
    row.isFinish = false;
    row.group = group;
    return row;
}

QList<TransferJob> JobTransferNotifier::buildRows(const QList<JobGroupInfoPtr> &groups) {
    QList<TransferJob> rows;
    for (const JobGroupInfoPtr &group : groups) {
        if (!group || !group->visible)
            continue;

        QList<TransferredItem> files = group->transferredByName;
        for (const TransferredItem &inProgress : QList<TransferredItem>(group->transferredList)) {
            const QString name = inProgress.name.value_or(QString());
            const bool reported = std::any_of(files.begin(), files.end(), [&](const auto &f) {
                return f.name.value_or(QString()) == name;
            });
            if (!reported) {
                files.prepend(inProgress);
            } else {
                // Reported transferred since: its in-progress entry is done with for good.
                group->transferredList.removeIf(
                    [&](const TransferredItem &item) { return item.name == inProgress.name; });
            }
        }

        const qsizetype groupIndex = rows.size();
        rows.append(groupRow(group));
        if (!group->isExpanded)
            continue;

        double speedSum = 0;
        QSet<QString> names;
        for (const TransferredItem &file : files) {
            TransferJob row = fileRow(group, file, static_cast<int>(files.size()));
            if (!names.contains(row.name)) {
                names.insert(row.name);
                rows.append(row);
            }
            speedSum += row.speed;
        }
        if (rows[groupIndex].speed == 0 && speedSum > 0)
            rows[groupIndex].speed = speedSum / static_cast<double>(files.size());
    }
    return rows;
}
