/*
 * Turns the groups of a CoreTransferredNotifier into a flat list of rows: a job row for a visible
 * group, followed directly by its file rows when it is expanded. A list change rebuilds the rows,
 * while a group update rewrites that group's block, found through m_groupRow. This index holds row
 * numbers, so whatever moves rows must correct it too. The filter removes nothing from m_rows: it
 * is applied when visible rows are asked for, and its verdict on a job row is kept in the shared
 * group as filterVisible.
 */
#include "core/jobs/job_transfer_notifier.h"

#include "core/jobs/core_transferred_notifier.h"

#include <QSet>

#include <algorithm>

// Without a source nothing is connected and the list stays empty. With one, the rows are built at
// once, so groups that already exist show before the first signal.
JobTransferNotifier::JobTransferNotifier(CoreTransferredNotifier *source, QObject *parent)
    : QObject(parent)
    , m_source(source) {
    if (m_source) {
        connect(m_source, &CoreTransferredNotifier::listChanged, this,
                &JobTransferNotifier::rebuild);
        connect(m_source, &CoreTransferredNotifier::groupsUpdated, this,
                &JobTransferNotifier::updateGroups);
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

// The rows of one group that pass the filter, for a listener told of that group by groupsUpdated.
// An unlisted group gives an empty list.
QList<TransferJob> JobTransferNotifier::visibleRowsOf(const JobGroupInfoPtr &group) const {
    QList<TransferJob> visible;
    const qsizetype start = m_groupRow.value(group.get(), -1);
    // The index is keyed by raw pointer, so the row found must really hold this group before its
    // block is read.
    if (start < 0 || start >= m_rows.size() || m_rows.at(start).group != group)
        return visible;
    const qsizetype size = blockSize(start);
    for (qsizetype i = start; i < start + size; ++i) {
        if (matchesTransferJob(m_rows.at(i), m_filter))
            visible.append(m_rows.at(i));
    }
    return visible;
}

void JobTransferNotifier::setFilter(TransfersFilter filter) {
    m_filter = filter;
    // The groups' filterVisible flags are brought up to date before the signal, so listeners do
    // not read verdicts of the previous filter.
    applyFilter();
    Q_EMIT changed();
}

void JobTransferNotifier::rebuild() {
    m_rows = m_source ? buildRows(m_source->state()) : QList<TransferJob>();
    // The index must follow the new rows before anyone hears of them: visibleRowsOf and
    // updateGroups look groups up in it.
    indexGroups();
    applyFilter();
    Q_EMIT changed();
}

void JobTransferNotifier::indexGroups() {
    m_groupRow.clear();
    m_groupRow.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Only job rows are indexed; file rows are reached by counting on from theirs.
        if (!m_rows.at(i).isChild)
            m_groupRow.insert(m_rows.at(i).group.get(), i);
    }
}

void JobTransferNotifier::shiftGroupRows(qsizetype start, qsizetype delta) {
    if (delta == 0)
        return;
    for (auto it = m_groupRow.begin(); it != m_groupRow.end(); ++it) {
        // Strictly below the block: the changed group's own job row stays at `start`. If a block
        // at row 2 grows from 3 rows to 5, a group at row 5 moves to 7 and one at row 0 stays.
        if (it.value() > start)
            it.value() += delta;
    }
}

// The job row at `start` plus the file rows right after it, so a collapsed group counts 1. It
// relies on a block being contiguous and on `start` being a job row.
qsizetype JobTransferNotifier::blockSize(qsizetype start) const {
    qsizetype end = start + 1;
    while (end < m_rows.size() && m_rows.at(end).isChild)
        ++end;
    return end - start;
}

// Replaces the blocks of the given groups in place. Whenever a full rebuild turns out to be needed
// it returns at once, since the rebuild covers the remaining groups and sends its own signal.
void JobTransferNotifier::updateGroups(const QList<JobGroupInfoPtr> &groups) {
    bool shownChanged = false;
    QList<JobGroupInfoPtr> updated;
    for (const JobGroupInfoPtr &group : groups) {
        if (!group)
            continue;
        const qsizetype start = m_groupRow.value(group.get(), -1);
        if (start < 0) {
            // Not listed (hidden groups have no rows): rows come only with a visible group.
            if (group->visible) {
                rebuild();
                return;
            }
            continue;
        }
        if (start >= m_rows.size() || m_rows.at(start).isChild || m_rows.at(start).group != group) {
            // The index no longer agrees with the rows: never write through it.
            rebuild();
            return;
        }
        const qsizetype oldSize = blockSize(start);
        QList<TransferJob> block;
        // A group that has been hidden leaves the block empty, which takes its rows out below.
        if (group->visible)
            appendGroupRows(block, group);
        if (block.size() == oldSize) {
            for (qsizetype i = 0; i < oldSize; ++i)
                m_rows[start + i] = std::move(block[i]);
        } else {
            m_rows.remove(start, oldSize);
            // Opens the gap with blank rows in one step and then fills them, so the rows below are
            // moved once and not once per inserted row.
            m_rows.insert(start, block.size(), TransferJob());
            for (qsizetype i = 0; i < block.size(); ++i)
                m_rows[start + i] = std::move(block[i]);
            // The next group of this same call may stand below this block: its row has moved.
            shiftGroupRows(start, block.size() - oldSize);
            if (block.isEmpty())
                m_groupRow.remove(group.get());
        }
        if (!block.isEmpty()) {
            // The job row alone decides whether the group passes; the states of its files do not
            // count here.
            const bool passes =
                statusPassesFilter(m_rows.at(start).getStatusInfo().status, m_filter);
            if (passes != group->filterVisible) {
                group->filterVisible = passes;
                shownChanged = m_filter != TransfersFilter::all;
            }
        } else {
            shownChanged = true;
        }
        updated.append(group);
    }
    // One signal or the other, never both: changed asks for the whole view to be read again,
    // groupsUpdated names the groups whose rows were rewritten.
    if (shownChanged)
        Q_EMIT changed();
    else if (!updated.isEmpty())
        Q_EMIT groupsUpdated(updated);
}

void JobTransferNotifier::applyFilter() {
    // Judged again on every rebuild, so a job that finishes leaves the "running" view by itself.
    for (const TransferJob &row : m_rows) {
        if (!row.isChild && row.group)
            row.group->filterVisible = statusPassesFilter(row.getStatusInfo().status, m_filter);
    }
}

namespace {

// A running job's statistics come from another request than its files, and may lag them: the
// job row takes its files' figures where they are ahead, so it never reads "Queued" beside a
// file that already says "Success". A finished job's statistics are complete and stand.
void foldFileFigures(TransferJob &row, const JobGroupInfo &group) {
    qint64 moved = 0;
    qint64 size = 0;
    qint64 done = 0;
    qint64 count = 0;
    QSet<QString> seen;
    const auto take = [&](const TransferredItem &file) {
        // A check moves nothing; its size is not part of what the job transfers.
        if (file.checked.value_or(false))
            return;
        // The first entry of a name wins. transferredByName is taken first, so a file also found
        // in transferredList is counted once, with its figures from transferredByName.
        const QString name = file.name.value_or(QString());
        if (seen.contains(name))
            return;
        seen.insert(name);
        const qint64 fileBytes = file.bytes.value_or(0);
        const qint64 fileSize = file.size.value_or(0);
        moved += fileBytes;
        size += fileSize;
        ++count;
        // Done means that some bytes moved, they match the size and there is no error. A file of
        // size 0 therefore adds to the count but not to the done ones.
        if (fileBytes > 0 && fileBytes == fileSize && file.error.value_or(QString()).isEmpty())
            ++done;
    };
    for (const TransferredItem &file : group.transferredByName)
        take(file);
    for (const TransferredItem &file : group.transferredList)
        take(file);
    // Each figure only ever rises. Statistics of 0 bytes and 0 files beside one finished 500-byte
    // file become 500 of 500 and 1 of 1, while statistics of 2000 bytes stay 2000.
    row.bytes = std::max(row.bytes, moved);
    row.totalBytes = std::max(row.totalBytes, size);
    row.receivedFiles = std::max(row.receivedFiles, done);
    row.totalFiles = std::max(row.totalFiles, count);
}

} // namespace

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
    // The last error's text is passed on only while the group counts at least one error.
    row.error = group->errors >= 1 ? group->lastError : QString();
    row.totalFiles = group->totalTransfers;
    row.receivedFiles = group->transfers;
    row.isFinish = group->isFinished;
    row.group = group;
    if (!group->isFinished)
        foldFileFigures(row, *group);
    // Worked out last, once the row's figures are final, including those folded in from the files.
    row.builtStatus = row.currentStatus();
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
    // A lone file accounts for the whole job's speed, so it shows the group's figure instead of
    // its own.
    row.speed = fileCount == 1 ? group->speed : file.getSpeed();
    row.name = file.name.value_or(QString());
    row.isChild = true;
    row.isExpanded = false;
    row.startTime = group->startTime;
    row.error = file.error.value_or(QString());
    const bool checked = file.checked.value_or(false);
    // Only a checked file carries counts: 1 of 1 when it went well, 0 of 1 with an error. A
    // transferred file has 0 of 0 and is described by its bytes.
    row.totalFiles = checked ? 1 : 0;
    row.receivedFiles = checked && row.error.isEmpty() ? 1 : 0;
    row.isFinish = false;
    row.group = group;
    row.builtStatus = row.currentStatus();
    return row;
}

QList<TransferJob> JobTransferNotifier::buildRows(const QList<JobGroupInfoPtr> &groups) {
    QList<TransferJob> rows;
    rows.reserve(groups.size());
    for (const JobGroupInfoPtr &group : groups) {
        if (group && group->visible)
            appendGroupRows(rows, group);
    }
    return rows;
}

// Appends one block: the job row, then the file rows if the group is expanded. It also prunes the
// shared group's transferredList, so building rows is not free of side effects.
void JobTransferNotifier::appendGroupRows(QList<TransferJob> &rows, const JobGroupInfoPtr &group) {
    QList<TransferredItem> files = group->transferredByName;
    // Walks a copy, because the loop removes entries from the group's own list.
    for (const TransferredItem &inProgress : QList<TransferredItem>(group->transferredList)) {
        const QString name = inProgress.name.value_or(QString());
        const bool reported = std::any_of(files.begin(), files.end(), [&](const auto &f) {
            return f.name.value_or(QString()) == name;
        });
        if (!reported) {
            // Files in progress go above the reported ones, the latest in front: a and b in
            // progress with c reported gives b, a, c.
            files.prepend(inProgress);
        } else {
            // Reported transferred since: its in-progress entry is done with for good.
            group->transferredList.removeIf(
                [&](const TransferredItem &item) { return item.name == inProgress.name; });
        }
    }

    // Remembered as an index because the file rows appended later may reallocate the list, which
    // would leave a reference dangling.
    const qsizetype groupIndex = rows.size();
    rows.append(groupRow(group));
    if (!group->isExpanded)
        return;

    double speedSum = 0;
    QSet<QString> names;
    for (const TransferredItem &file : files) {
        TransferJob row = fileRow(group, file, static_cast<int>(files.size()));
        // A name gets one row, that of its first entry in `files`.
        if (!names.contains(row.name)) {
            names.insert(row.name);
            rows.append(row);
        }
        speedSum += row.speed;
    }
    // When the group reports no speed, an expanded job shows the mean of its files: 100 and 300
    // give 200. The divisor counts the same entries as the sum, repeated names included.
    if (rows[groupIndex].speed == 0 && speedSum > 0)
        rows[groupIndex].speed = speedSum / static_cast<double>(files.size());
}
