/*
 * Keeps the record of job runs: creating a run, completing it, adding failures, and finding or
 * deleting runs by run id or job id. Each method sends a lambda with its own copies of the
 * arguments through AppDatabase::run and awaits it. Writes through toMap touch just the fields
 * that were set, so a partly filled record leaves the other columns of an updated row alone. Run
 * ids and job ids are both qint64, so the compiler will not notice when they are swapped.
 */
#include "core/db/history.h"

#include "core/db/app_database.h"
#include "core/db/database_schema.h"
#include "core/db/db_statement.h"

namespace {

const QString kHistoryTable = QStringLiteral("history");

} // namespace

QCoro::Task<qint64> History::insert(History history) {
    // This value survives when anything in the try block throws, so a caller has to test for -1;
    // no exception tells it that the run was not stored.
    qint64 result = -1;
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [values = history.toMap()](QSqlDatabase &c) {
            return DbStatement::insert(c, kHistoryTable, values);
        };
        result = co_await db->run(std::move(work));
    } catch (...) {
    }
    co_return result;
}

QCoro::Task<> History::update(History history) {
    AppDatabase *db = AppDatabase::instance();
    // The lambda is mutable because it may unset fields in its own copy of the record. For the
    // same reason toMap is called inside it, after that decision, and not up front as in insert.
    auto work = [history](QSqlDatabase &c) mutable {
        // A file whose columns could not be added at open: the run is completed without its
        // deletions rather than not at all.
        if ((history.numDeletes.isWritten() || history.numDeletedDirs.isWritten()) &&
            !DatabaseSchema::ensureAddedColumns(c)) {
            history.numDeletes.unset();
            history.numDeletedDirs.unset();
        }
        // A record without an id binds NULL here. In SQL nothing equals NULL, so no row changes
        // and no error is raised.
        DbStatement::update(c, kHistoryTable, history.toMap(), QStringLiteral("id = ?"),
                            {DbRow::toSql(history.id)});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<> History::addFailure(qint64 id, QString details) {
    AppDatabase *db = AppDatabase::instance();
    // A single statement does the appending, so no earlier read of the row is needed. The text is
    // bound three times: for the test against '', as the first details, and as the addition.
    // Stored "a" plus new "b" gives "a", a line break, then "b". When the bound text is '', the
    // stored details stay but the status still becomes 'error'.
    auto work = [id, details](QSqlDatabase &c) {
        DbStatement::exec(c,
                          QStringLiteral("UPDATE history SET status = 'error', failureDetails = "
                                         "CASE WHEN ? = '' THEN failureDetails "
                                         "WHEN failureDetails IS NULL OR failureDetails = '' "
                                         "THEN ? ELSE failureDetails || char(10) || ? END "
                                         "WHERE id = ?"),
                          {details, details, details, id});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<std::optional<History>> History::getHistory(qint64 id) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [id](QSqlDatabase &c) -> std::optional<History> {
        const auto rows = DbStatement::select<History>(
            c, QStringLiteral("SELECT * FROM history WHERE id = ?"), {id});
        // An unknown id gives nullopt, unlike getLatestHistoryOfJob, which returns an empty record
        // when it finds nothing.
        if (rows.isEmpty())
            return std::nullopt;
        return rows.first();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<> History::updateJobId(qint64 oldJobId, qint64 newJobId) {
    AppDatabase *db = AppDatabase::instance();
    // Moves every run of the old job to the new id, skipped runs included.
    auto work = [oldJobId, newJobId](QSqlDatabase &c) {
        DbStatement::update(c, kHistoryTable, {{QStringLiteral("jobId"), newJobId}},
                            QStringLiteral("jobId = ?"), {oldJobId});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<> History::deleteAll(qint64 jobId) {
    AppDatabase *db = AppDatabase::instance();
    // Takes a job id and deletes all runs of that job; remove below takes the id of one run.
    auto work = [jobId](QSqlDatabase &c) {
        DbStatement::remove(c, kHistoryTable, QStringLiteral("jobId = ?"), {jobId});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<History> History::getLatestHistoryOfJob(qint64 jobId) {
    AppDatabase *db = AppDatabase::instance();
    // IS NOT also keeps rows whose status is NULL; with != the comparison would yield NULL and
    // drop them.
    auto work = [jobId](QSqlDatabase &c) {
        const auto rows = DbStatement::select<History>(
            c,
            QStringLiteral("SELECT * FROM history WHERE jobId = ? AND status IS NOT 'skipped' "
                           "ORDER BY id DESC LIMIT 1"),
            {jobId});
        return rows.isEmpty() ? History() : rows.first();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<History>> History::getHistoryOfJob(qint64 jobId) {
    AppDatabase *db = AppDatabase::instance();
    // The query sets no order, so callers that need one must sort the rows.
    auto work = [jobId](QSqlDatabase &c) {
        return DbStatement::select<History>(
            c, QStringLiteral("SELECT * FROM history WHERE jobId = ?"), {jobId});
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<QList<History>> History::getHistoryOfJobWithDateRange(qint64 jobId,
                                                                  std::optional<QDateTime> from,
                                                                  std::optional<QDateTime> to) {
    // Without bounds the whole list is returned, including runs with a NULL startTime, which
    // BETWEEN would leave out.
    if (!from && !to) {
        auto all = co_await getHistoryOfJob(jobId);
        co_return all;
    }
    const QDateTime start = from.value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    const QDateTime end = to.value_or(QDateTime(QDate(2100, 1, 1), QTime(0, 0)));
    // Each bound in its own time-zone form: local times carry no offset, like the stored times.
    const QString startText = start.toString(Qt::ISODateWithMs);
    // The bounds are compared as text, which works because the ISO form has fixed widths with the
    // largest unit first. A local start of 1 May 2024 becomes "2024-05-01T00:00:00.000", and a run
    // at "2024-05-01T08:30:00.000" sorts after it.
    const QString endText = end.toString(Qt::ISODateWithMs);
    AppDatabase *db = AppDatabase::instance();
    auto work = [jobId, startText, endText](QSqlDatabase &c) {
        return DbStatement::select<History>(
            c,
            QStringLiteral("SELECT * FROM history WHERE jobId = ? AND startTime BETWEEN ? AND ?"),
            {jobId, startText, endText});
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<> History::remove(qint64 id) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [id](QSqlDatabase &c) {
        DbStatement::remove(c, kHistoryTable, QStringLiteral("id = ?"), {id});
    };
    co_await db->run(std::move(work));
}
