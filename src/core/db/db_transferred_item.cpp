/*
 * Stores and reads the files of a transfer group and parses their times on request. Each database
 * method packs its statement into a lambda that holds its own copies of the arguments, passes it
 * to AppDatabase::run and awaits the result. An exception from the awaited work is not caught
 * here.
 */
#include "core/db/db_transferred_item.h"

#include "core/db/app_database.h"
#include "core/db/db_statement.h"

namespace {

const QString kTransferredItemTable = QStringLiteral("TransferredItem");

std::optional<QDateTime> parseIso(const DbField<QString> &field) {
    if (!field.hasValue())
        return std::nullopt;
    // Text without an offset is read as local time, and the milliseconds may be missing.
    const QDateTime time = QDateTime::fromString(*field.value(), Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

} // namespace

std::optional<QDateTime> DbTransferredItem::startedAtAsDateTime() const {
    return parseIso(started_at);
}

std::optional<QDateTime> DbTransferredItem::completedAtAsDateTime() const {
    return parseIso(completed_at);
}

QCoro::Task<qint64> DbTransferredItem::insert(DbTransferredItem item) {
    AppDatabase *db = AppDatabase::instance();
    // The column values are taken before the work is handed over, so the lambda does not refer to
    // the item.
    auto work = [values = item.toMap()](QSqlDatabase &c) {
        return DbStatement::insert(c, kTransferredItemTable, values);
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<DbTransferredItem>>
DbTransferredItem::getAllByJobGroupInfoDbId(qint64 jobGroupInfoId) {
    AppDatabase *db = AppDatabase::instance();
    // The start times are sorted as text, which follows time as long as they share one ISO form.
    // SQLite puts rows with a NULL started_at first, and the id settles equal times.
    auto work = [jobGroupInfoId](QSqlDatabase &c) {
        return DbStatement::select<DbTransferredItem>(
            c,
            QStringLiteral("SELECT * FROM TransferredItem WHERE jobGroupInfoId = ? "
                           "ORDER BY started_at ASC, id ASC"),
            {jobGroupInfoId});
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<int> DbTransferredItem::deleteAllByJobGroupInfoDbId(qint64 jobGroupInfoId) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [jobGroupInfoId](QSqlDatabase &c) {
        return DbStatement::remove(c, kTransferredItemTable, QStringLiteral("jobGroupInfoId = ?"),
                                   {jobGroupInfoId});
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<int> DbTransferredItem::deleteAll() {
    AppDatabase *db = AppDatabase::instance();
    // Without a condition, remove deletes the whole contents of the table.
    auto work = [](QSqlDatabase &c) { return DbStatement::remove(c, kTransferredItemTable); };
    auto result = co_await db->run(std::move(work));
    co_return result;
}
