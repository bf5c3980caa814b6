/*
 * Stores finished transfer groups and their files in the database and reads them back as history.
 * The coroutines here pack their statements into a callable that takes the connection, hand it to
 * the AppDatabase instance and await the result; getTransferredItems() instead passes its row id
 * to the item record's own query. Such a callable owns copies of what it needs, because it runs
 * apart from the caller's record. Groups and files are tied by jobGroupInfoId alone, so code that
 * changes both tables does it inside one transaction. saveFinishedGroup() goes through
 * runOrKeep(), the others through run(), which does not keep a write for later.
 */
#include "core/db/db_job_group_info.h"

#include "core/db/app_database.h"
#include "core/db/database_schema.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"

#include <QHash>
#include <QScopeGuard>
#include <QSqlQuery>

namespace {

// The queries written out in this file spell the table names themselves, so a rename must change
// those texts as well as these constants.
const QString kJobGroupInfoTable = QStringLiteral("JobGroupInfo");
const QString kItemTable = QStringLiteral("TransferredItem");

// A group row with the two figures about its files that the query adds.
struct GroupRowWithFileCounts {
    DbJobGroupInfo group;
    DbField<bool> hasFiles;
    DbField<qint64> failedFiles;

    // The visitor is passed on as an lvalue, not forwarded, because it is called again for the two
    // extra columns. Their names must match the AS names in getAllWithFileCounts().
    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        DbJobGroupInfo::visitFields(self.group, f);
        f("storedHasFiles", self.hasFiles);
        f("storedFailedFiles", self.failedFiles);
    }
};

} // namespace

std::optional<QDateTime> DbJobGroupInfo::startTimeAsDateTime() const {
    if (!startTime.hasValue())
        return std::nullopt;
    const QDateTime time = QDateTime::fromString(*startTime.value(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

void DbJobGroupInfo::setStartTimeAsDateTime(const QDateTime &time) {
    // A UTC time is written with a trailing Z and a local time without any offset. Look-ups
    // compare this column as text, so the same moment written in both forms counts as two
    // different runs.
    startTime = time.toString(Qt::ISODateWithMs);
}

std::optional<JobGroupType> DbJobGroupInfo::jobGroupTypeEnum() const {
    if (!jobGroupType.hasValue())
        return std::nullopt;
    return JobGroupTypes::fromDisplayText(*jobGroupType.value());
}

void DbJobGroupInfo::setJobGroupTypeEnum(JobGroupType type) {
    jobGroupType = JobGroupTypes::displayText(type);
}

QCoro::Task<qint64> DbJobGroupInfo::insert(DbJobGroupInfo group) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [values = group.toMap()](QSqlDatabase &c) {
        return DbStatement::insert(c, kJobGroupInfoTable, values);
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<int> DbJobGroupInfo::update(DbJobGroupInfo group) {
    AppDatabase *db = AppDatabase::instance();
    // Unset fields are left out of the values, so their columns keep what is stored, while a field
    // set to null clears its column.
    auto work = [values = group.toMap(), id = DbRow::toSql(group.id)](QSqlDatabase &c) {
        return DbStatement::update(c, kJobGroupInfoTable, values, QStringLiteral("id = ?"), {id});
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<std::optional<DbJobGroupInfo>>
DbJobGroupInfo::getByJobGroupIdString(QString jobGroupIdString, QString sessionId,
                                      std::optional<QString> startTime) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [=](QSqlDatabase &c) -> std::optional<DbJobGroupInfo> {
        QString sql = QStringLiteral(
            "SELECT * FROM JobGroupInfo WHERE jobGroupIdString = ? AND sessionId = ?");
        QVariantList args{jobGroupIdString, sessionId};
        if (startTime) {
            sql += QStringLiteral(" AND startTime = ?");
            args.append(*startTime);
        }
        // Row ids decide what is latest: if job/5 was saved in this session as rows 4 and 9, row 9
        // is returned unless a start time picks the other.
        sql += QStringLiteral(" ORDER BY id DESC LIMIT 1");
        const auto rows = DbStatement::select<DbJobGroupInfo>(c, sql, args);
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<DbJobGroupInfo>> DbJobGroupInfo::getAll() {
    AppDatabase *db = AppDatabase::instance();
    auto work = [](QSqlDatabase &c) {
        return DbStatement::select<DbJobGroupInfo>(
            c, QStringLiteral("SELECT * FROM JobGroupInfo ORDER BY id DESC"));
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<DbTransferredItem>> DbJobGroupInfo::getTransferredItems() const {
    // Read before the first suspension: the record may be gone afterwards.
    const std::optional<qint64> groupId = id.value();
    if (!groupId)
        co_return {};
    auto task = DbTransferredItem::getAllByJobGroupInfoDbId(*groupId);
    auto result = co_await std::move(task);
    co_return result;
}

QCoro::Task<> DbJobGroupInfo::deleteAll() {
    AppDatabase *db = AppDatabase::instance();
    auto work = [](QSqlDatabase &c) {
        // Both deletes take effect together at the commit, so no reader finds groups stripped of
        // their files or files without a group.
        ImmediateTransaction transaction(c);
        DbStatement::remove(c, kJobGroupInfoTable);
        DbStatement::remove(c, kItemTable);
        transaction.commit();
    };
    co_await db->run(std::move(work));
}

QCoro::Task<std::optional<qint64>>
DbJobGroupInfo::saveFinishedGroup(DbJobGroupInfo group, QList<DbTransferredItem> items) {
    AppDatabase *db = AppDatabase::instance();
    // Works on copies: a kept write may be tried more than once.
    auto work = [kept = std::move(group), keptItems = std::move(items)](QSqlDatabase &c) {
        DbJobGroupInfo group = kept;
        QList<DbTransferredItem> items = keptItems;
        ImmediateTransaction transaction(c);
        // A file whose column could not be added at open: stored without the reason rather
        // than not at all.
        if ((group.lastError.isWritten() || group.deletes.isWritten() ||
             group.deletedDirs.isWritten()) &&
            !DatabaseSchema::ensureAddedColumns(c)) {
            // Unset rather than set to null: a null would still be written and would name a column
            // the table lacks. Only this attempt's copy changes, so a later attempt checks the
            // columns again and can still store the values. Groups with none of the three fields
            // skip the check altogether.
            group.lastError.unset();
            group.deletes.unset();
            group.deletedDirs.unset();
        }
        // A key part bound as NULL matches no row, since = is never true for NULL in SQL; such a
        // group takes the insert path on every save.
        const QVariant existing = DbStatement::scalar(
            c,
            QStringLiteral("SELECT id FROM JobGroupInfo WHERE jobGroupIdString = ? AND "
                           "sessionId = ? AND startTime = ? ORDER BY id DESC LIMIT 1"),
            {DbRow::toSql(group.jobGroupIdString), DbRow::toSql(group.sessionId),
             DbRow::toSql(group.startTime)});
        qint64 rowId = 0;
        if (existing.isNull()) {
            rowId = DbStatement::insert(c, kJobGroupInfoTable, group.toMap());
        } else {
            rowId = existing.toLongLong();
            // The id is among the values written below, so a different id carried in by the caller
            // would renumber the row and cut it off from its files.
            group.id = rowId;
            DbStatement::update(c, kJobGroupInfoTable, group.toMap(), QStringLiteral("id = ?"),
                                {rowId});
            // The old files go before the new ones are added: saving a run first with 5 files and
            // then with 3 leaves 3 rows, not 8.
            DbStatement::remove(c, kItemTable, QStringLiteral("jobGroupInfoId = ?"), {rowId});
        }
        for (DbTransferredItem &item : items) {
            item.jobGroupInfoId = rowId;
            DbStatement::insert(c, kItemTable, item.toMap());
        }
        transaction.commit();
        return rowId;
    };
    // While the database is locked the callable can outlive this coroutine and run later, so it
    // must not capture references to anything here.
    auto result = co_await db->runOrKeep(std::move(work));
    co_return result;
}

QCoro::Task<QList<StoredTransferGroup>>
DbJobGroupInfo::getAllWithTransferredItems(bool visibleOnly) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [visibleOnly](QSqlDatabase &c) {
        // One read transaction, so that groups and files come from the same moment.
        DbStatement::exec(c, QStringLiteral("BEGIN"));
        // Set up after BEGIN has succeeded, and run on every way out, exceptions included. It is
        // declared before the item query and so destroyed after it, when that statement is
        // finished. QSqlQuery::exec reports failure by its return value, so nothing is thrown
        // while another exception unwinds.
        auto endRead = qScopeGuard([&c] { QSqlQuery(c).exec(QStringLiteral("COMMIT")); });

        // Rows whose visible is NULL are left out too, as the comparison is not true for them.
        const QString where = visibleOnly ? QStringLiteral(" WHERE visible = 1") : QString();
        const auto groups =
            DbStatement::select<DbJobGroupInfo>(c, QStringLiteral("SELECT * FROM JobGroupInfo") +
                                                       where + QStringLiteral(" ORDER BY id DESC"));
        // Maps a group's row id to its position in the result. Groups 9, 7 and 4 get positions 0,
        // 1 and 2, so a file with jobGroupInfoId 7 is appended to the second entry.
        QHash<qint64, qsizetype> indexById;
        QList<StoredTransferGroup> stored;
        stored.reserve(groups.size());
        for (const DbJobGroupInfo &group : groups) {
            indexById.insert(group.id.valueOr(0), stored.size());
            stored.append({group, {}});
        }
        // The visible filter has to match the one on the groups. Files come in start order with
        // ties broken by id, and appending them in that order keeps each group's list sorted.
        const QString itemSql =
            visibleOnly ? QStringLiteral("SELECT t.* FROM TransferredItem t JOIN JobGroupInfo g ON "
                                         "g.id = t.jobGroupInfoId WHERE g.visible = 1 "
                                         "ORDER BY t.jobGroupInfoId, t.started_at, t.id")
                        : QStringLiteral("SELECT * FROM TransferredItem "
                                         "ORDER BY jobGroupInfoId, started_at, id");
        QSqlQuery query = DbStatement::exec(c, itemSql);
        const auto items = DbRow::readAll<DbTransferredItem>(query);
        for (const DbTransferredItem &item : items) {
            // The fallback differs from the 0 used for groups, so a file without a group id cannot
            // land on a group without an id. Files whose group was not read are skipped.
            const auto found = indexById.constFind(item.jobGroupInfoId.valueOr(-1));
            if (found != indexById.constEnd())
                stored[*found].items.append(item);
        }
        return stored;
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<StoredTransferGroup>> DbJobGroupInfo::getAllWithFileCounts(bool visibleOnly) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [visibleOnly](QSqlDatabase &c) {
        // The failed count is answered from the partial index of failed files: its condition is
        // repeated word for word so that the index applies.
        const QString sql =
            QStringLiteral("SELECT g.*, "
                           "EXISTS (SELECT 1 FROM TransferredItem t WHERE t.jobGroupInfoId = g.id) "
                           "AS storedHasFiles, "
                           "(SELECT count(*) FROM TransferredItem t WHERE t.jobGroupInfoId = g.id "
                           "AND t.error <> '') AS storedFailedFiles "
                           "FROM JobGroupInfo g") +
            (visibleOnly ? QStringLiteral(" WHERE g.visible = 1") : QString()) +
            QStringLiteral(" ORDER BY g.id DESC");
        // One statement reads from a single moment by itself, so no surrounding transaction is
        // needed here. For a group whose three files have the errors NULL, '' and 'timeout', it
        // gives storedHasFiles 1 and storedFailedFiles 1, because NULL <> '' is not true.
        QSqlQuery query = DbStatement::exec(c, sql);
        QList<GroupRowWithFileCounts> rows = DbRow::readAll<GroupRowWithFileCounts>(query);
        QList<StoredTransferGroup> stored;
        stored.reserve(rows.size());
        for (GroupRowWithFileCounts &row : rows) {
            StoredTransferGroup entry;
            entry.group = std::move(row.group);
            entry.hasFiles = row.hasFiles.valueOr(false);
            entry.failedFiles = row.failedFiles.valueOr(0);
            // Read from the entry, because the row's group has already been moved from.
            entry.startTime = entry.group.startTimeAsDateTime();
            stored.append(std::move(entry));
        }
        return stored;
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}
