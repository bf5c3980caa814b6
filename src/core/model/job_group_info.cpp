/*
 * Keeps the running figures of one job group. updateStats() takes a statistics answer, works out
 * speed, totals, time and counts from it, and passes the files in progress to
 * addTransferredItem(); putTransferred() records the result of a single file. Once a name is in
 * transferredByName, addTransferredItem() ignores it, so a late progress report cannot replace a
 * result. Both paths keep unsettledFiles, the names seen in progress or ended short, with their
 * sizes.
 */
#include "core/model/job_group_info.h"

#include <algorithm>
#include <utility>

namespace {

QString nowIsoText() {
    return QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
}

QString twoDigits(qint64 value) {
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// The speed calculator reads this->startTime because the parameter of the same name has already
// been moved from; the member must therefore be declared before speedCalculator. A copy starts
// with a total of one file, which later answers can only raise.
JobGroupInfo::JobGroupInfo(QString jobGroupIdString, QString srcRemote, QString srcPath,
                           QString dstRemote, QString dstPath, JobGroupType jobGroupType,
                           QDateTime startTime, bool visible, qint64 initialTotalBytes,
                           double initialTransferTime, qint64 initialErrors)
    : jobGroupIdString(std::move(jobGroupIdString))
    , srcRemote(std::move(srcRemote))
    , srcPath(std::move(srcPath))
    , dstRemote(std::move(dstRemote))
    , dstPath(std::move(dstPath))
    , jobGroupType(jobGroupType)
    , startTime(std::move(startTime))
    , visible(visible)
    , totalBytes(initialTotalBytes)
    , transferTime(initialTransferTime)
    , errors(initialErrors)
    , speedCalculator(1, this->startTime) {
    if (jobGroupType == JobGroupType::copy)
        totalTransfers = 1;
}

std::optional<qint64> JobGroupInfo::jobId() const {
    return parseJobId(jobGroupIdString);
}

// "job/12" gives 12. "job/12/3" has three parts, "sync/12" the wrong prefix and "job/x" no number,
// so each of them gives nullopt.
std::optional<qint64> JobGroupInfo::parseJobId(const QString &jobGroupIdString) {
    const QStringList parts = jobGroupIdString.split(QLatin1Char('/'));
    if (parts.size() != 2 || parts.at(0) != QLatin1String("job"))
        return std::nullopt;
    bool ok = false;
    const qint64 id = parts.at(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return id;
}

QString JobGroupInfo::transferTimeDisplay() const {
    // Written as a negated comparison so that NaN also ends here instead of being cast to an
    // integer.
    if (!(transferTime > 0))
        return QStringLiteral("00:00:00");
    // Fractions are cut off: 3725.9 becomes 3725, shown as 01:02:05. Hours do not wrap at a day,
    // so 360000 seconds read 100:00:00.
    const qint64 total = static_cast<qint64>(transferTime);
    return twoDigits(total / 3600) + QLatin1Char(':') + twoDigits((total / 60) % 60) +
           QLatin1Char(':') + twoDigits(total % 60);
}

void JobGroupInfo::updateStats(const StatsItem &stats) {
    const qint64 answerBytes = stats.bytes.value_or(0);
    speedCalculator.update(answerBytes);
    speed = speedCalculator.speed;
    bytes = answerBytes;

    // rclone drops a stopped or failed file from its totals, so a cancelled copy would read as
    // complete: the totals only ever grow, and what was moved stays in bytes and transfers.
    if (stats.totalBytes)
        totalBytes = std::max(totalBytes, *stats.totalBytes);
    if (stats.errors)
        errors = *stats.errors;
    if (stats.totalTransfers)
        totalTransfers = std::max(totalTransfers, *stats.totalTransfers);

    // A positive transfer time from rclone wins. Otherwise the elapsed time serves while the job
    // is incomplete, and a complete job without a time yet gets the clock time since its start.
    if (stats.transferTime && *stats.transferTime > 0) {
        transferTime = *stats.transferTime;
    } else {
        // Compares with the total kept above: if a cancelled job's total drops from 1000 to 400
        // with 400 bytes moved, totalBytes is still 1000 and the job is not complete.
        const bool complete = stats.bytes && totalBytes >= 1 && *stats.bytes == totalBytes;
        if (!complete && stats.elapsedTime) {
            transferTime = *stats.elapsedTime;
        } else if (complete && !(transferTime > 0)) {
            const QDateTime now = QDateTime::currentDateTime();
            // A clock set back could put now before the start; the time is then left alone rather
            // than made negative.
            if (now > startTime)
                transferTime = static_cast<double>(startTime.msecsTo(now)) / 1000.0;
        }
    }

    if (stats.transferring && !stats.transferring->isEmpty()) {
        const QString now = nowIsoText();
        for (const TransferringItem &entry : *stats.transferring) {
            TransferredItem item;
            item.error = QString();
            item.name = entry.name;
            item.size = entry.size;
            item.bytes = entry.bytes;
            item.group = entry.group;
            item.checked = false;
            // Both times are set to now; for a file already listed, addTransferredItem() puts the
            // first start time back.
            item.started_at = now;
            item.completed_at = now;
            addTransferredItem(item);
            if (!entry.name.isEmpty())
                unsettledFiles.insert(entry.name, entry.size);
        }
    }

    // A delete group reuses two fields: transfers holds the deletions and totalBytes the deleted
    // folders, replacing the byte total set above.
    if (jobGroupType == JobGroupType::delete_) {
        transfers = stats.deletes.value_or(0);
        totalBytes = stats.deletedDirs.value_or(0);
    } else {
        // Only a sync's deletions are the user's files going away; a move's are its sources.
        if (jobGroupType == JobGroupType::sync) {
            deletes = std::max(deletes, stats.deletes.value_or(0));
            deletedDirs = std::max(deletedDirs, stats.deletedDirs.value_or(0));
        }
        transfers = stats.transfers.value_or(0);
        // A file a move carried by a rename on the server is counted as a rename, not a transfer.
        if (jobGroupType == JobGroupType::move) {
            const qint64 renamed = stats.renames.value_or(0);
            // With 3 transfers, 2 renames and a reported total of 3, transfers becomes 5 and the
            // total is raised to at least 5.
            transfers += renamed;
            totalTransfers = std::max(totalTransfers, stats.totalTransfers.value_or(0) + renamed);
        }
    }
    // settledTransfers is a floor for answers that report fewer files or none. The total is
    // adjusted after it, so the count done never exceeds the total.
    transfers = std::max(transfers, settledTransfers);
    totalTransfers = std::max(totalTransfers, transfers);
}

void JobGroupInfo::addTransferredItem(const TransferredItem &item) {
    if (!item.name || item.name->isEmpty() || indexOfTransferred(*item.name) >= 0)
        return;
    for (qsizetype i = 0; i < transferredList.size(); ++i) {
        if (transferredList.at(i).name == item.name) {
            // Kept from the first report, so that repeated reports of one file renew its figures
            // and completed_at but not its start.
            const std::optional<QString> firstSeen = transferredList.at(i).started_at;
            transferredList[i] = item.copyWith([&](TransferredItem &copy) {
                copy.started_at = firstSeen;
                copy.completed_at = nowIsoText();
            });
            return;
        }
    }
    // New names go to the front, so the list runs from the file seen last to the one seen first.
    transferredList.prepend(item);
}

int JobGroupInfo::indexOfTransferred(const QString &name) const {
    for (qsizetype i = 0; i < transferredByName.size(); ++i) {
        if (transferredByName.at(i).name.value_or(QString()) == name)
            return static_cast<int>(i);
    }
    return -1;
}

void JobGroupInfo::putTransferred(const TransferredItem &item) {
    if (!item.name || item.name->isEmpty())
        return;
    // A check wrote nothing; a transfer that ended whole left nothing short.
    if (!item.checked.value_or(false)) {
        // Whole needs no error and both figures known and equal. With 60 of 100 bytes the name
        // stays unsettled with size 100; with an unknown size it is kept with -1.
        const bool whole = item.error.value_or(QString()).isEmpty() && item.size && item.bytes &&
                           *item.bytes == *item.size;
        if (whole)
            unsettledFiles.remove(*item.name);
        else
            unsettledFiles.insert(*item.name, item.size.value_or(-1));
    }
    // Removing the old entry and appending the new one keeps names unique and the latest result
    // last, so the limit below drops the results recorded longest ago.
    const int existing = indexOfTransferred(*item.name);
    if (existing >= 0)
        transferredByName.removeAt(existing);
    transferredByName.append(item);
    while (transferredByName.size() > kMaxTransferredByName)
        transferredByName.removeFirst();
}

bool JobGroupInfo::hasTransferredFiles() const {
    // While stored files are pending, the stored flag answers for them. Files seen only in
    // progress, in transferredList, do not count.
    return !transferredByName.isEmpty() || (storedFilesPending() && storedHasFiles);
}

int JobGroupInfo::filesWithErrors() const {
    // Starts from the stored count while those files are pending, then adds entries in memory. An
    // error that is present but empty, as updateStats() sets it, is not a failure.
    int count = storedFilesPending() ? static_cast<int>(storedFailedFiles) : 0;
    for (const TransferredItem &item : transferredList) {
        if (item.error && !item.error->isEmpty())
            ++count;
    }
    for (const TransferredItem &item : transferredByName) {
        if (item.error && !item.error->isEmpty())
            ++count;
    }
    return count;
}
