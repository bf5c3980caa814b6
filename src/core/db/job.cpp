/*
 * Reads and writes saved jobs, including the links between a parent job and its children and
 * between a job and its connection. Each method runs its statements as one lambda through
 * AppDatabase::run and awaits the outcome. Children are linked in two ways: the parent holds a
 * JSON list of ids, which getChildJobs follows, and each child holds a parentId, which
 * deleteChildJobs searches. A change to one link does not update the other.
 */
#include "core/db/job.h"

#include "core/db/app_database.h"
#include "core/db/database_error.h"
#include "core/db/db_statement.h"

#include <cstdio>

namespace {

const QString kJobTable = QStringLiteral("job");

} // namespace

QCoro::Task<QList<Job>> Job::getAll() {
    AppDatabase *db = AppDatabase::instance();
    auto work = [](QSqlDatabase &c) {
        return DbStatement::select<Job>(c, QStringLiteral("SELECT * FROM job"));
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<Job> Job::get(qint64 id) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [id](QSqlDatabase &c) {
        const auto rows =
            DbStatement::select<Job>(c, QStringLiteral("SELECT * FROM job WHERE id = ?"), {id});
        // An unknown id gives a default Job and no error, so the caller has to check whether the
        // record is filled.
        return rows.isEmpty() ? Job() : rows.first();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<qint64> Job::insert(Job job) {
    AppDatabase *db = AppDatabase::instance();
    // The insert replaces a row with the same id as a whole, so columns not written in this record
    // lose their old values. To change part of a job, use update.
    auto work = [values = job.toMap()](QSqlDatabase &c) {
        return DbStatement::insert(c, kJobTable, values);
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<> Job::update(Job job) {
    AppDatabase *db = AppDatabase::instance();
    // The id is bound separately for the condition. If it is unset it becomes NULL, which matches
    // no row.
    auto work = [values = job.toMap(), id = DbRow::toSql(job.id)](QSqlDatabase &c) {
        DbStatement::update(c, kJobTable, values, QStringLiteral("id = ?"), {id});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<> Job::remove(qint64 id) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [id](QSqlDatabase &c) {
        DbStatement::remove(c, kJobTable, QStringLiteral("id = ?"), {id});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<QList<Job>> Job::getChildJobs(std::optional<Job> job) {
    if (!job || !job->anotherAddTargetList.hasValue() ||
        job->anotherAddTargetList.value()->isEmpty())
        co_return {};
    const QString listText = *job->anotherAddTargetList.value();
    // With exceptions turned off, malformed text gives a discarded value, which is not an array
    // either. Both cases therefore end in the throw below, which stands outside the try block and
    // reaches the caller.
    const auto list = nlohmann::ordered_json::parse(listText.toStdString(), nullptr, false);
    if (!list.is_array()) {
        throw DatabaseError(QStringLiteral("The child job list is not a JSON array: ") + listText);
    }
    QList<Job> result;
    try {
        QList<qint64> ids;
        for (const auto &element : list) {
            // The number must be an integer in the JSON itself: [4, 9] is accepted, while "9" in
            // quotes or 9.0 is refused before any row is read.
            if (!element.is_number_integer()) {
                throw DatabaseError(QStringLiteral("Child job id is not an integer: ") +
                                    QString::fromStdString(element.dump()));
            }
            ids.append(element.get<qint64>());
        }
        AppDatabase *db = AppDatabase::instance();
        auto work = [ids](QSqlDatabase &c) {
            QList<Job> children;
            // One query per id keeps the order of the list and its duplicates. An id without a row
            // adds a default Job, so the result has as many entries as the list.
            for (const qint64 id : ids) {
                const auto rows = DbStatement::select<Job>(
                    c, QStringLiteral("SELECT * FROM job WHERE id = ?"), {id});
                children.append(rows.isEmpty() ? Job() : rows.first());
            }
            return children;
        };
        result = co_await db->run(std::move(work));
    } catch (const std::exception &error) {
        // A standard exception from the block above is printed and not passed on. The result is
        // assigned only after all children were read, so the caller then gets an empty list, not a
        // partial one.
        std::fprintf(stdout, "Error fetching child jobs: %s\n", error.what());
        std::fflush(stdout);
    }
    co_return result;
}

QCoro::Task<> Job::deleteChildJobs(qint64 parentId) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [parentId](QSqlDatabase &c) {
        // Both values are bound as text, parent 12 as "12", which is also how updateParentId
        // writes it.
        DbStatement::remove(c, kJobTable, QStringLiteral("isChildJob = ? AND parentId = ?"),
                            {QStringLiteral("true"), QString::number(parentId)});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<> Job::updateParentId(qint64 jobId, qint64 parentId) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [jobId, parentId](QSqlDatabase &c) {
        DbStatement::update(c, kJobTable, {{QStringLiteral("parentId"), QString::number(parentId)}},
                            QStringLiteral("id = ?"), {jobId});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<bool> Job::isJobNameUnique(QString title, std::optional<qint64> id) {
    AppDatabase *db = AppDatabase::instance();
    // The id is that of the job being edited, whose own row must not count as a clash. For a new
    // job it is NULL, which makes the "? IS NULL" part true, so any row with the title counts. The
    // value is bound twice because the condition uses it twice.
    const QVariant idValue = id ? QVariant(*id) : QVariant(QMetaType(QMetaType::LongLong));
    auto work = [title, idValue](QSqlDatabase &c) {
        const QVariant found = DbStatement::scalar(
            c,
            QStringLiteral("SELECT 1 FROM job WHERE title = ? AND (id != ? OR ? IS NULL) LIMIT 1"),
            {title, idValue, idValue});
        // The query selects the constant 1, so a null result can only mean that no row matched.
        return found.isNull();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<> Job::deleteJobByConnectionName(QString name) {
    AppDatabase *db = AppDatabase::instance();
    // Deletes every job that names this connection, however many there are.
    auto work = [name](QSqlDatabase &c) {
        DbStatement::remove(c, kJobTable, QStringLiteral("connectionName = ?"), {name});
    };
    co_await db->run(std::move(work));
}

QCoro::Task<> Job::updateConnectionName(QString oldName, QString newName) {
    AppDatabase *db = AppDatabase::instance();
    // Jobs refer to a connection by its name, so a job left with the old name would not be found
    // by deleteJobByConnectionName under the new one.
    auto work = [oldName, newName](QSqlDatabase &c) {
        DbStatement::update(c, kJobTable, {{QStringLiteral("connectionName"), newName}},
                            QStringLiteral("connectionName = ?"), {oldName});
    };
    co_await db->run(std::move(work));
}
