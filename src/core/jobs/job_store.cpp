/*
 * Keeps saved jobs and their child jobs in the job table, along with the history rows that point
 * at them. Parent and children are linked both ways: the parent's anotherAddTargetList holds the
 * child ids as a JSON array, and each child's parentId holds the parent's id as text. Saving and
 * duplicating write the children first, then the parent with their ids, then the children's
 * parentId, all before one commit. Loading and deleting follow the list but check each row's own
 * parentId, since a list can be stale. The database work is done in lambdas handed to
 * AppDatabase::run, which carry copies of their inputs.
 */
#include "core/jobs/job_store.h"

#include "core/db/app_database.h"
#include "core/db/database_error.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"

#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace {

const QString kStoreJobTable = QStringLiteral("job");
const QString kStoreHistoryTable = QStringLiteral("history");

// Writes ids in the form childIdsOf() reads back: 3 and 7 become "[3,7]", and no ids become "[]",
// which reads as an empty list.
QString idList(const QList<qint64> &ids) {
    nlohmann::json array = nlohmann::json::array();
    for (qint64 id : ids)
        array.push_back(id);
    return QString::fromStdString(array.dump());
}

std::optional<Job> rowById(QSqlDatabase &c, qint64 id) {
    const auto rows =
        DbStatement::select<Job>(c, QStringLiteral("SELECT * FROM job WHERE id = ?"), {id});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Both columns are text, so the id is compared as a string: parent 5 matches "5". A row with
// either column unset is nobody's child.
bool isChildOf(const Job &row, qint64 parentId) {
    return row.isChildJob.valueOr(QString()) == QLatin1String("true") &&
           row.parentId.valueOr(QString()) == QString::number(parentId);
}

} // namespace

namespace JobStore {

// An empty list means the job has no children; nullopt means the stored text could not be
// understood. Callers must keep the two apart or choose a fallback.
std::optional<QList<qint64>> childIdsOf(const Job &job) {
    const QString text = job.anotherAddTargetList.valueOr(QString());
    if (text.isEmpty())
        return QList<qint64>();
    // With exceptions turned off, malformed JSON gives a discarded value, which fails the array
    // check below instead of throwing.
    const auto list = nlohmann::json::parse(text.toStdString(), nullptr, false);
    if (!list.is_array())
        return std::nullopt;
    QList<qint64> ids;
    for (const auto &element : list) {
        // One bad element rejects the whole list, so a caller never works with part of it: [3,"x"]
        // gives nullopt, not 3.
        if (!element.is_number_integer())
            return std::nullopt;
        ids.append(element.get<qint64>());
    }
    return ids;
}

// Inserts a new job, or rewrites the one named by editedId, and returns the parent's id. Children
// in the request always become new rows, even when they existed before; only those in keptChildIds
// keep their row and id.
QCoro::Task<qint64> saveJob(SaveRequest request) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [request](QSqlDatabase &c) -> qint64 {
        ImmediateTransaction transaction(c);
        const QSet<qint64> kept(request.keptChildIds.cbegin(), request.keptChildIds.cend());
        if (request.editedId) {
            // The edited job's other children go; one that could not be read stays.
            const auto children = DbStatement::select<Job>(
                c, QStringLiteral("SELECT * FROM job WHERE isChildJob = ? AND parentId = ?"),
                {QStringLiteral("true"), QString::number(*request.editedId)});
            // Found by parentId rather than through the stored list, so children the list no
            // longer names are cleared as well.
            for (const Job &child : children) {
                const qint64 id = child.id.valueOr(0);
                if (!kept.contains(id))
                    DbStatement::remove(c, kStoreJobTable, QStringLiteral("id = ?"), {id});
            }
        }
        QList<qint64> childIds;
        for (const ChildRow &child : request.children) {
            Job row = child.job;
            // Without an id the insert creates a fresh row. The parent link also stays unset for
            // now, because a new parent has no id until its own insert further down.
            row.id.unset();
            row.anotherAddTargetList.unset();
            row.parentId.unset();
            row.isChildJob = QStringLiteral("true");
            const qint64 id =
                DbStatement::insert(c, kStoreJobTable, row.toMap(), DbStatement::Conflict::abort);
            childIds.append(id);
            // The child's history still carries the id of its former row, so it is moved to the
            // new one: a child that was 7 and is now 12 has its history rows changed from jobId 7
            // to 12.
            if (request.editedId && child.previousId)
                DbStatement::update(c, kStoreHistoryTable, {{QStringLiteral("jobId"), id}},
                                    QStringLiteral("jobId = ?"), {*child.previousId});
        }
        // New children come first, then the kept ones: new 12 and 13 with kept 7 are stored as
        // "[12,13,7]".
        QList<qint64> listed = childIds;
        for (qint64 id : request.keptChildIds)
            listed.append(id);

        Job parent = request.parent;
        parent.anotherAddTargetList = idList(listed);
        parent.isChildJob = QStringLiteral("false");
        parent.parentId.unset();
        qint64 parentId = 0;
        if (request.editedId) {
            parent.id = *request.editedId;
            const int changed = DbStatement::update(c, kStoreJobTable, parent.toMap(),
                                                    QStringLiteral("id = ?"), {*request.editedId});
            // No row changed means the job was deleted in the meantime. Throwing here leaves
            // before the commit, so the child rows written above are not committed without a
            // parent.
            if (changed != 1)
                throw DatabaseError(QStringLiteral("The job to save no longer exists"));
            parentId = *request.editedId;
        } else {
            parent.id.unset();
            parentId = DbStatement::insert(c, kStoreJobTable, parent.toMap(),
                                           DbStatement::Conflict::abort);
        }
        for (qint64 id : childIds)
            DbStatement::update(c, kStoreJobTable,
                                {{QStringLiteral("parentId"), QString::number(parentId)}},
                                QStringLiteral("id = ?"), {id});
        transaction.commit();
        return parentId;
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

// When editing, the job itself and its children do not count as holders of the title, since
// children may share their parent's title, as duplicateJob() gives them. The query uses IS because
// a comparison with = on a NULL column yields NULL, and such a row would wrongly drop out of the
// search.
QCoro::Task<bool> isNameFree(QString title, std::optional<qint64> editedId) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [title, editedId](QSqlDatabase &c) {
        QVariant found;
        if (editedId) {
            found = DbStatement::scalar(
                c,
                QStringLiteral("SELECT 1 FROM job WHERE title = ? AND id != ? AND NOT "
                               "(isChildJob IS 'true' AND parentId IS ?) LIMIT 1"),
                {title, *editedId, QString::number(*editedId)});
        } else {
            found = DbStatement::scalar(
                c, QStringLiteral("SELECT 1 FROM job WHERE title = ? LIMIT 1"), {title});
        }
        return found.isNull();
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

// Sorts the listed ids, in list order, into usable children, missing ones and unreadable ones, so
// the caller can tell what could not be loaded.
QCoro::Task<ChildJobs> loadChildJobs(Job parent) {
    ChildJobs result;
    const auto ids = childIdsOf(parent);
    if (!ids) {
        result.listUnreadable = true;
        co_return result;
    }
    if (ids->isEmpty())
        co_return result;
    const qint64 parentId = parent.id.valueOr(0);
    AppDatabase *db = AppDatabase::instance();
    auto work = [ids = *ids, parentId](QSqlDatabase &c) {
        ChildJobs loaded;
        for (qint64 id : ids) {
            const std::optional<Job> row = rowById(c, id);
            // A row that exists but belongs to another parent counts as missing too.
            if (!row || !isChildOf(*row, parentId)) {
                loaded.missing.append(id);
                continue;
            }
            if (!row->dstRemote.hasValue() || !row->dstPath.hasValue()) {
                loaded.unreadable.append(id);
                continue;
            }
            loaded.children.append(*row);
        }
        return loaded;
    };
    result = co_await db->run(std::move(work));
    co_return result;
}

// Gives the first numbered title not in use. "Photos" starts at "Photos (1)"; "Photos (2)" keeps
// the stem "Photos (" and goes on from 3, so with "Photos (3)" taken the result is "Photos (4)".
QString duplicateTitle(const QString &title, const QStringList &taken) {
    static const QRegularExpression numbered(QStringLiteral(R"(\((\d+)\)$)"));
    const QRegularExpressionMatch match = numbered.match(title);
    QString stem = title + QStringLiteral(" (");
    qint64 next = 1;
    if (match.hasMatch()) {
        stem = title.left(match.capturedStart(1));
        // A number too large for qint64 converts to 0, so counting then starts again at 1.
        next = match.captured(1).toLongLong() + 1;
    }
    const QSet<QString> used(taken.cbegin(), taken.cend());
    for (;; ++next) {
        const QString candidate = stem + QString::number(next) + QLatin1Char(')');
        if (!used.contains(candidate))
            return candidate;
    }
}

QCoro::Task<qint64> duplicateJob(Job parent, QList<Job> children, QString title, QString time,
                                 std::optional<QString> connectionName) {
    AppDatabase *db = AppDatabase::instance();
    auto work = [=](QSqlDatabase &c) -> qint64 {
        ImmediateTransaction transaction(c);
        // Builds a fresh row without id, parentId or child list, so the copy never points at the
        // source's children. Parent and children all get the same new title and time, and the
        // connection name comes from the argument, not from the source.
        auto copyOf = [&](const Job &from, bool child) {
            Job row;
            row.title = title;
            row.type.setOptional(from.type.value());
            row.srcRemote.setOptional(from.srcRemote.value());
            row.srcPath.setOptional(from.srcPath.value());
            row.dstRemote.setOptional(from.dstRemote.value());
            row.dstPath.setOptional(from.dstPath.value());
            row.configJson.setOptional(from.configJson.value());
            row.lastExecution = QString();
            row.created = time;
            row.lastUpdated = time;
            row.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
            row.connectionName.setOptional(connectionName);
            return row;
        };
        QList<qint64> childIds;
        for (const Job &child : children)
            childIds.append(DbStatement::insert(c, kStoreJobTable, copyOf(child, true).toMap(),
                                                DbStatement::Conflict::abort));
        Job copy = copyOf(parent, false);
        copy.anotherAddTargetList = idList(childIds);
        const qint64 parentId =
            DbStatement::insert(c, kStoreJobTable, copy.toMap(), DbStatement::Conflict::abort);
        for (qint64 id : childIds)
            DbStatement::update(c, kStoreJobTable,
                                {{QStringLiteral("parentId"), QString::number(parentId)}},
                                QStringLiteral("id = ?"), {id});
        transaction.commit();
        return parentId;
    };
    auto result = co_await db->run(std::move(work));
    co_return result;
}

QCoro::Task<> deleteJob(Job parent) {
    const qint64 parentId = parent.id.valueOr(0);
    // An unreadable list counts as empty, so only the parent and its history are removed then.
    const QList<qint64> listed = childIdsOf(parent).value_or(QList<qint64>());
    AppDatabase *db = AppDatabase::instance();
    auto work = [parentId, listed](QSqlDatabase &c) {
        ImmediateTransaction transaction(c);
        QList<qint64> ids;
        for (qint64 id : listed) {
            // Only rows that are this parent's children: a stale list never deletes another job.
            const std::optional<Job> row = rowById(c, id);
            if (row && isChildOf(*row, parentId))
                ids.append(id);
        }
        ids.append(parentId);
        for (qint64 id : ids) {
            DbStatement::remove(c, kStoreJobTable, QStringLiteral("id = ?"), {id});
            DbStatement::remove(c, kStoreHistoryTable, QStringLiteral("jobId = ?"), {id});
        }
        transaction.commit();
        return true;
    };
    co_await db->run(std::move(work));
}

} // namespace JobStore
