/*
 * Maintains the list of transfer groups and moves their files between server, memory and database.
 * A report goes through coreTransferred, which fetches the files, merges them into the job's
 * group, stores the group if asked and publishes it under m_mutex. Stored groups are appended by
 * loadHistory without their files, which readStoredFiles brings in later. Groups are shared
 * pointers changed in place, so publishInPlace only announces a change while publish replaces the
 * list. Both end in changed(), the signal that waitForHistory and a second reader of the same
 * files wait for.
 */
#include "core/jobs/core_transferred_notifier.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/base/next_signal.h"
#include "core/db/db_job_group_info.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/transferred_extension_stats.h"
#include "core/rc/api.h"
#include "core/telemetry/usage_data_collector.h"

#include <QHash>
#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// The text after the last "/" or "\"; empty for an empty text.
QString lastPathComponent(const QString &path) {
    // lastIndexOf gives -1 for a separator that is missing, so the larger value is the last
    // separator of either kind, and a negative one means there is none. "docs/a.txt" gives
    // "a.txt", "a.txt" stays whole and "docs/" gives an empty text.
    const qsizetype cut =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? path : path.mid(cut + 1);
}

void sortNewestFirst(QList<JobGroupInfoPtr> &groups) {
    // Stable, so groups with the same start time keep their order; in loadHistory that leaves this
    // run's groups ahead of stored ones.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const JobGroupInfoPtr &a, const JobGroupInfoPtr &b) {
                         return a->startTime > b->startTime;
                     });
}

} // namespace

CoreTransferredNotifier::CoreTransferredNotifier(JobGroupManager *groups, QObject *parent,
                                                 bool loadHistory)
    : QObject(parent)
    , m_groups(groups) {
    // The load is started and not awaited, so the list is usable at once and the stored groups
    // join it later. Without a load, m_loaded is set here, or waitForHistory would never resolve.
    if (loadHistory)
        this->loadHistory();
    else
        m_loaded = true;
}

CoreTransferredNotifier *CoreTransferredNotifier::instance() {
    static CoreTransferredNotifier *notifier =
        new CoreTransferredNotifier(JobGroupManager::instance());
    return notifier;
}

QCoro::Task<> CoreTransferredNotifier::coreTransferred(qint64 jobId,
                                                       std::optional<ConnectionInfo> connection,
                                                       bool saveToDatabase) {
    // Turns null if the notifier is destroyed during one of the awaits below, which is why it is
    // tested after each of them before a member is used.
    QPointer<CoreTransferredNotifier> self(this);
    // Fetching, merging and storing run outside m_mutex; only the publishing at the end is
    // serialised, so a slow server does not hold up the other groups.
    auto fetch = API::fetchTransferredJob(jobId, connection);
    const QList<TransferredItem> files = co_await std::move(fetch);
    if (!self)
        co_return;
    auto lookup = m_groups->getJobGroupInfo(JobGroupInfo::groupIdString(jobId));
    JobGroupInfoPtr group = co_await std::move(lookup);
    if (!self)
        co_return;
    if (!group) {
        appLogDebug(QStringLiteral("JobGroupInfo not found for jobId: %1").arg(jobId));
        co_return;
    }
    // New reports go after the stored ones, never in their place.
    if (group->storedFilesPending()) {
        auto read = readStoredFiles(group);
        co_await std::move(read);
        if (!self)
            co_return;
    }
    // Must stand before the storing, so that the saved row and the extension counts include the
    // files of this answer.
    applyTransferred(*group, files);

    // storeGroup catches std::exception itself and answers with nullopt, so after a failed save
    // the statistics are still logged and the group is still shown.
    if (saveToDatabase) {
        auto store = storeGroup(group);
        co_await std::move(store);
        if (!self)
            co_return;
        UsageDataCollector::instance()->logFileExtensionStats(
            QStringLiteral("sync_ext_stat"), countTransferredExtensions(group->transferredByName));
    }

    auto locker = co_await m_mutex.lock();
    if (!self)
        co_return;
    try {
        publishGroup(group);
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error fetch transferred by job %1: %2")
                        .arg(jobId)
                        .arg(QString::fromUtf8(error.what())));
    }
}

QCoro::Task<> CoreTransferredNotifier::storeFailedGroup(JobGroupInfoPtr group) {
    QPointer<CoreTransferredNotifier> self(this);
    // Storing writes the group's files in full: unread ones would be lost.
    if (group && group->storedFilesPending()) {
        auto read = readStoredFiles(group);
        co_await std::move(read);
        if (!self)
            co_return;
    }
    auto store = storeGroup(group);
    co_await std::move(store);
    if (!self)
        co_return;
    auto locker = co_await m_mutex.lock();
    if (self)
        publishGroup(group);
}

QCoro::Task<> CoreTransferredNotifier::showGroup(JobGroupInfoPtr group, bool settleCompletion) {
    if (!group)
        co_return;
    QPointer<CoreTransferredNotifier> self(this);
    auto locker = co_await m_mutex.lock();
    // Nothing suspends between this and publishGroup, so slots of the signals emitted there
    // already read the settled flag.
    if (settleCompletion)
        group->completionPending = false;
    if (self)
        publishGroup(group);
}

// Merges the files first and then adjusts two kinds of finished group. The order counts, because
// the size test below looks at the merged list.
void CoreTransferredNotifier::applyTransferred(JobGroupInfo &group,
                                               const QList<TransferredItem> &files) {
    for (const TransferredItem &file : files)
        group.putTransferred(file);

    // A finished delete or rename that holds exactly one file drops it, and the group then has no
    // file list; with two files or more they all stay. Files read back from storage count too, as
    // they are in the list by now.
    if ((group.jobGroupType == JobGroupType::delete_ ||
         group.jobGroupType == JobGroupType::rename) &&
        group.isFinished && group.transferredByName.size() == 1) {
        group.transferredByName.clear();
    }

    // A finished job whose answer names no files gets the name added to its source. A download
    // takes it from the destination: source "remote:docs" and destination "/home/a.txt" give
    // "remote:docs/a.txt". An upload or copy takes it from srcPath. The flag keeps a second
    // finished report from adding the name twice.
    if (group.isFinished && files.isEmpty() && !group.sourceNameExtended) {
        if (group.jobGroupType == JobGroupType::download) {
            group.srcRemote += QLatin1Char('/') + lastPathComponent(group.dstRemote);
            group.sourceNameExtended = true;
        } else if ((group.jobGroupType == JobGroupType::upload ||
                    group.jobGroupType == JobGroupType::copy) &&
                   !group.srcPath.isEmpty()) {
            group.srcRemote += QLatin1Char('/') + lastPathComponent(group.srcPath);
            group.sourceNameExtended = true;
        }
    }
}

// Chooses between three outcomes: a group already listed is announced in place, a newly registered
// one takes over the entry of its running predecessor, and otherwise it goes to the front. The
// callers hold m_mutex. The first test compares pointers, not id texts, so another group with the
// same id does not count as listed.
void CoreTransferredNotifier::publishGroup(const JobGroupInfoPtr &group) {
    // Listed already (newest first, so a running job is found near the front).
    if (m_state.contains(group)) {
        publishInPlace({group});
        return;
    }
    QList<JobGroupInfoPtr> next = m_state;
    // A fresh registration of a running job replaces its earlier group; a finished group (of
    // this run or a stored one) stays: job ids restart with every server start.
    for (JobGroupInfoPtr &entry : next) {
        // With a running "job/7" listed, a new "job/7" takes its place in the list. If the listed
        // one is finished or stored, both stay and the new one is put in front.
        if (entry->jobGroupIdString == group->jobGroupIdString && !entry->isFinished &&
            !entry->fromHistory) {
            // The expanded state lives in the group object, so it is carried over; otherwise the
            // row would open or close by itself on the swap.
            group->isExpanded = entry->isExpanded;
            entry = group;
            publish(std::move(next));
            return;
        }
    }
    // The list is not sorted here; newest first holds as long as the group added is the latest to
    // start.
    next.prepend(group);
    publish(std::move(next));
}

int CoreTransferredNotifier::countErrorsForJob(qint64 jobId) const {
    const QString id = JobGroupInfo::groupIdString(jobId);
    for (const JobGroupInfoPtr &group : m_state) {
        if (group->jobGroupIdString != id)
            continue;
        // Without files the answer is 0 even when the group's own error count is above 0.
        if (!group->hasTransferredFiles())
            return 0;
        // The group's errors add a single mark, whatever their number: with filesWithErrors() at 3
        // and errors at 5 the result is 4.
        return group->filesWithErrors() + (group->errors > 0 ? 1 : 0);
    }
    return 0;
}

int CoreTransferredNotifier::errorCountByJob(const QString &jobGroupIdString) const {
    // Counts groups, not errors: two groups of this id with 2 and 3 errors give 2.
    return static_cast<int>(
        std::count_if(m_state.begin(), m_state.end(), [&](const JobGroupInfoPtr &group) {
            return group->jobGroupIdString == jobGroupIdString && group->errors > 0;
        }));
}

void CoreTransferredNotifier::toggleExpand(qint64 jobId) {
    const QString id = JobGroupInfo::groupIdString(jobId);
    // Several groups may carry this id text across runs; only the first one in the list is
    // toggled.
    for (const JobGroupInfoPtr &group : m_state) {
        if (group->jobGroupIdString == id) {
            toggleExpand(group);
            return;
        }
    }
}

void CoreTransferredNotifier::selectedTransferJobFilter(qint64 jobId) {
    const QString id = JobGroupInfo::groupIdString(jobId);
    for (const JobGroupInfoPtr &group : m_state) {
        if (group->jobGroupIdString == id) {
            // Sets the state instead of flipping it, so repeated calls leave the group collapsed,
            // though each one still announces it.
            group->isExpanded = false;
            publishInPlace({group});
            return;
        }
    }
}

void CoreTransferredNotifier::toggleExpand(const JobGroupInfoPtr &group) {
    if (!group)
        return;
    group->isExpanded = !group->isExpanded;
    // An unlisted group is flipped too, but not announced. The read below starts after the
    // announcement, so the row can open first and fill when the files arrive.
    if (m_state.contains(group))
        publishInPlace({group});
    readStoredFilesIfExpanded(group);
}

void CoreTransferredNotifier::readStoredFilesIfExpanded(const JobGroupInfoPtr &group) {
    // Started without waiting. The state test keeps a group that is being read, or whose files are
    // in memory, from being read again.
    if (group && group->isExpanded && group->storedFiles == JobGroupInfo::StoredFiles::notRead)
        readStoredFiles(group);
}

QCoro::Task<> CoreTransferredNotifier::readStoredFiles(JobGroupInfoPtr group) {
    if (!group)
        co_return;
    // The group's storedFiles moves from notRead to reading and on to inMemory, or back to notRead
    // after a failure. Since reading is set before the database is awaited, a second caller finds
    // it and waits instead of starting another read.
    QPointer<CoreTransferredNotifier> self(this);
    // Another caller is reading them: its publish ends the wait.
    while (self && group->storedFiles == JobGroupInfo::StoredFiles::reading) {
        // changed() is emitted for changes of other groups as well, so the loop tests the state
        // again after each wake-up.
        auto changed = nextSignal(this, &CoreTransferredNotifier::changed);
        co_await std::move(changed);
    }
    // After a wait this also decides what the other reader's outcome means: inMemory ends here,
    // while notRead means its read failed and this caller tries once itself.
    if (!self || group->storedFiles != JobGroupInfo::StoredFiles::notRead)
        co_return;

    group->storedFiles = JobGroupInfo::StoredFiles::reading;
    const qint64 rowId = group->storedRowId.value_or(-1);
    std::optional<QList<DbTransferredItem>> stored;
    try {
        auto read = DbTransferredItem::getAllByJobGroupInfoDbId(rowId);
        stored = co_await std::move(read);
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error reading the stored files of %1 (DB id %2): %3")
                        .arg(group->jobGroupIdString)
                        .arg(rowId)
                        .arg(QString::fromUtf8(error.what())));
    }
    // Tells a failed read from an empty one: a list with no files still counts as read, and only
    // an exception leaves the optional unset.
    if (stored) {
        // Files reported meanwhile (none in practice) come after the stored ones.
        QList<TransferredItem> files = transferredFromStored(*stored);
        const QList<TransferredItem> reported = group->transferredByName;
        group->transferredByName = std::move(files);
        for (const TransferredItem &file : reported)
            group->putTransferred(file);
        group->storedFiles = JobGroupInfo::StoredFiles::inMemory;
    } else {
        group->storedFiles = JobGroupInfo::StoredFiles::notRead;
    }
    // The state is settled before this test because the group is shared and may outlive the
    // notifier; left at reading, it could never be read again.
    if (!self)
        co_return;
    // Also when the group is not listed: a waiting reader is woken by changed().
    if (m_state.contains(group))
        publishInPlace({group});
    else
        Q_EMIT changed();
}

void CoreTransferredNotifier::collapseGroups(const QList<JobGroupInfoPtr> &groups) {
    QList<JobGroupInfoPtr> collapsed;
    for (const JobGroupInfoPtr &group : groups) {
        if (group && group->isExpanded) {
            group->isExpanded = false;
            collapsed.append(group);
        }
    }
    // Only groups that were expanded are announced, and with none of them nothing is emitted.
    if (!collapsed.isEmpty())
        publishInPlace(collapsed);
}

void CoreTransferredNotifier::clear() {
    // Only the list is emptied. The groups registered in m_groups stay, so one that is still found
    // there is listed again by its next report.
    publish({});
}

QCoro::Task<> CoreTransferredNotifier::waitForHistory() {
    QPointer<CoreTransferredNotifier> self(this);
    // Any change emits changed(), so the flag is tested again each time. It is set after a failed
    // load too, so waiters are released then as well.
    while (self && !self->m_loaded) {
        auto changed = nextSignal(this, &CoreTransferredNotifier::changed);
        co_await std::move(changed);
    }
}

QCoro::Task<> CoreTransferredNotifier::loadHistory() {
    // m_loading is set before the first await, so a second call made during the read returns here
    // instead of adding the stored groups twice.
    if (m_loading || m_loaded)
        co_return;
    m_loading = true;
    QPointer<CoreTransferredNotifier> self(this);
    QList<JobGroupInfoPtr> stored;
    // A failure is logged and the work goes on with an empty list: the history then counts as
    // loaded, and this run's groups are published as they are.
    try {
        stored = co_await readStoredGroups(m_groups);
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error loading stored transfer groups: %1")
                        .arg(QString::fromUtf8(error.what())));
    }
    if (!self)
        co_return;

    // Taken after the database read, and m_state is copied only under it, so groups listed while
    // the read ran are kept.
    auto locker = co_await m_mutex.lock();
    if (!self)
        co_return;
    // Both flags change before publish emits changed(), so a waiter woken by it already finds
    // m_loaded true.
    m_loading = false;
    m_loaded = true;
    // Stored groups are added next to whatever this run already lists, never in place of it: a
    // job of this run may carry the same id text as a stored group.
    QList<JobGroupInfoPtr> next = m_state;
    for (const JobGroupInfoPtr &group : stored) {
        if (!next.contains(group))
            next.append(group);
    }
    sortNewestFirst(next);
    publish(std::move(next));
}

QCoro::Task<std::optional<qint64>> CoreTransferredNotifier::storeGroup(JobGroupInfoPtr group) {
    if (!group)
        co_return std::nullopt;
    const QString idString = group->jobGroupIdString;
    // Stored id set inside the try and returned after it: GCC 12 mis-compiles co_return in a try.
    std::optional<qint64> stored;
    try {
        DbJobGroupInfo row;
        row.sessionId = Global::sessionId();
        row.jobGroupIdString = group->jobGroupIdString;
        row.srcRemote = group->srcRemote;
        row.srcPath = group->srcPath;
        row.dstRemote = group->dstRemote;
        row.dstPath = group->dstPath;
        row.setJobGroupTypeEnum(group->jobGroupType);
        row.startTime = group->startTime.toString(Qt::ISODateWithMs);
        row.bytes = group->bytes;
        row.totalBytes = group->totalBytes;
        row.speed = group->currentSpeedBps();
        row.transfers = group->transfers;
        row.totalTransfers = group->totalTransfers;
        row.transferTime = group->transferTime;
        row.errors = group->errors;
        row.isCancelJob = group->isCancelJob;
        row.visible = group->visible;
        // The reason the row shows, for the next runs too.
        if (group->errors > 0 && !group->lastError.isEmpty())
            row.lastError = group->lastError;
        // The two counts are written together when either is above 0. Otherwise both stay unset,
        // and readStoredGroups takes an unset count as 0.
        if (group->deletes > 0 || group->deletedDirs > 0) {
            row.deletes = group->deletes;
            row.deletedDirs = group->deletedDirs;
        }

        QList<DbTransferredItem> items;
        // Absent fields are stored as empty text, 0 or false, so the row no longer tells a missing
        // size from a size of 0.
        for (const TransferredItem &file : group->transferredByName) {
            DbTransferredItem item;
            item.error = file.error.value_or(QString());
            item.name = file.name.value_or(QString());
            item.size = file.size.value_or(0);
            item.bytes = file.bytes.value_or(0);
            item.checked = file.checked.value_or(false);
            // Runs the same steps for both times, each pair holding the reported text and the
            // field it fills.
            for (auto [text, field] : {std::pair{file.started_at, &item.started_at},
                                       std::pair{file.completed_at, &item.completed_at}}) {
                // The text is parsed and written again so that stored times share one form with
                // milliseconds: a time ending in 03:04:05Z is stored as 03:04:05.000Z. An absent
                // or unreadable time leaves the field unset.
                const QDateTime time =
                    text ? QDateTime::fromString(*text, Qt::ISODateWithMs) : QDateTime();
                if (time.isValid())
                    *field = time.toString(Qt::ISODateWithMs);
            }
            if (file.group)
                item.original_group_field = *file.group;
            items.append(std::move(item));
        }
        // Same run of the job again: its row is updated. A later job that reuses the id text is
        // another run and gets a row of its own.
        auto save = DbJobGroupInfo::saveFinishedGroup(row, items);
        // Empty while another process holds the file: the group is kept and stored later.
        const std::optional<qint64> rowId = co_await std::move(save);
        // When the save gives no id, a storedRowId from an earlier save stays.
        if (rowId)
            group->storedRowId = *rowId;
        stored = rowId;
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error saving transferred job %1 to DB: %2\n")
                        .arg(idString, QString::fromUtf8(error.what())));
    }
    co_return stored;
}

QCoro::Task<QList<JobGroupInfoPtr>>
CoreTransferredNotifier::readStoredGroups(JobGroupManager *groups) {
    auto read = DbJobGroupInfo::getAllWithFileCounts(true);
    const QList<StoredTransferGroup> stored = co_await std::move(read);
    QList<JobGroupInfoPtr> listed;
    listed.reserve(stored.size());
    for (const StoredTransferGroup &entry : stored) {
        const DbJobGroupInfo &row = entry.group;
        // A row with no visible value counts as hidden.
        if (!row.visible.valueOr(false))
            continue;
        // Missing columns fall back to empty text, 0 or the type none. A missing start time
        // becomes the epoch, which sorts the group towards the end of the list.
        auto group = std::make_shared<JobGroupInfo>(
            row.jobGroupIdString.valueOr(QString()), row.srcRemote.valueOr(QString()),
            row.srcPath.valueOr(QString()), row.dstRemote.valueOr(QString()),
            row.dstPath.valueOr(QString()), row.jobGroupTypeEnum().value_or(JobGroupType::none),
            entry.startTime.value_or(QDateTime::fromMSecsSinceEpoch(0)), true,
            row.totalBytes.valueOr(0), row.transferTime.valueOr(0.0), row.errors.valueOr(0));
        group->totalTransfers = row.totalTransfers.valueOr(0);
        group->bytes = row.bytes.valueOr(0);
        group->transfers = row.transfers.valueOr(0);
        group->speed = row.speed.valueOr(0.0);
        group->isCancelJob = row.isCancelJob.valueOr(false);
        group->lastError = row.lastError.valueOr(QString());
        group->deletes = row.deletes.valueOr(0);
        group->deletedDirs = row.deletedDirs.valueOr(0);
        // Finished and from history: these flags keep publishGroup from giving this entry's place
        // to a new job with the same id text.
        group->isFinished = true;
        group->isExpanded = false;
        group->fromHistory = true;
        group->storedRowId = row.id.value();
        // Files are read when the group is expanded: a long history would otherwise build every
        // stored file at start.
        if (entry.hasFiles) {
            group->storedFiles = JobGroupInfo::StoredFiles::notRead;
            group->storedHasFiles = true;
            group->storedFailedFiles = entry.failedFiles;
        }

        // Registered only where this run has no group of that id text yet.
        groups->addJobGroupInfoIfAbsent(group);

        // A row whose id text yields no job id is logged and left out of the list; the remaining
        // rows are still read.
        if (!group->jobId()) {
            appLogDebug(
                QStringLiteral("Could not parse jobId from jobGroupIdString: %1 for DB id %2")
                    .arg(group->jobGroupIdString)
                    .arg(row.id.valueOr(-1)));
            continue;
        }
        listed.append(group);
    }
    sortNewestFirst(listed);
    co_return listed;
}

QList<TransferredItem>
CoreTransferredNotifier::transferredFromStored(const QList<DbTransferredItem> &stored) {
    QList<TransferredItem> files;
    files.reserve(stored.size());
    // Where each name first stands: a lookup by scanning made a group of n files cost n * n.
    QHash<QString, qsizetype> placeOfName;
    placeOfName.reserve(stored.size());
    for (const DbTransferredItem &item : stored) {
        TransferredItem file;
        file.error = item.error.value();
        file.name = item.name.value();
        file.size = item.size.value();
        file.bytes = item.bytes.value();
        file.checked = item.checked.value();
        // A stored time that cannot be read leaves the file's field unset, and the file itself is
        // kept.
        if (const auto started = item.startedAtAsDateTime())
            file.started_at = started->toString(Qt::ISODateWithMs);
        if (const auto completed = item.completedAtAsDateTime())
            file.completed_at = completed->toString(Qt::ISODateWithMs);
        file.group = item.original_group_field.value();
        // Files without a name share the empty one, so several of them end up as a single entry.
        const QString name = file.name.value_or(QString());
        const auto existing = placeOfName.constFind(name);
        // For the names a, b, a the third file overwrites index 0, which gives the later a
        // followed by b.
        if (existing != placeOfName.constEnd()) {
            files[*existing] = std::move(file);
        } else {
            // The size before the append is the index the file is about to get, so the insert has
            // to come first.
            placeOfName.insert(name, files.size());
            files.append(std::move(file));
        }
    }
    return files;
}

void CoreTransferredNotifier::publish(QList<JobGroupInfoPtr> state) {
    // Replaced before the signals go out, so a slot that calls state() sees the new list.
    m_state = std::move(state);
    Q_EMIT listChanged();
    Q_EMIT changed();
}

void CoreTransferredNotifier::publishInPlace(const QList<JobGroupInfoPtr> &groups) {
    // m_state needs no update, as it points to the same group objects; callers must have changed
    // them before calling this.
    Q_EMIT groupsUpdated(groups);
    Q_EMIT changed();
}
