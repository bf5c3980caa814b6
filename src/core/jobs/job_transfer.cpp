#include "core/jobs/job_transfer.h"

#include "core/db/app_database.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_store.h"

#include <QHash>

#include <nlohmann/json.hpp>

namespace {

const QString kTransferJobTable = QStringLiteral("job");

using TransferJson = nlohmann::ordered_json;

bool takeText(const TransferJson &record, const char *key, DbField<QString> &field,
              QString *problem) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        field.setOptional(std::nullopt);
        return true;
    }
    if (!it->is_string()) {
        *problem = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key));
        return false;
    }
    field = QString::fromStdString(it->get<std::string>());
    return true;
}

bool takeNumber(const TransferJson &record, const char *key, DbField<qint64> &field,
                QString *problem) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) {
        field.setOptional(std::nullopt);
        return true;
    }
    if (!it->is_number_integer()) {
        *problem = QStringLiteral("\"%1\" is not a whole number").arg(QLatin1String(key));
        return false;
    }
    field = it->get<qint64>();
    return true;
}

// One record as a job row, or the reason it is not one.
std::optional<Job> recordToJob(const TransferJson &record, const QString &now, QString *problem) {
    if (!record.is_object()) {
        *problem = QStringLiteral("not an object");
        return std::nullopt;
    }
    Job job;
    const bool read = takeNumber(record, "id", job.id, problem) &&
                      takeNumber(record, "type", job.type, problem) &&
                      takeText(record, "title", job.title, problem) &&
                      takeText(record, "lastUpdated", job.lastUpdated, problem) &&
                      takeText(record, "lastExecution", job.lastExecution, problem) &&
                      takeText(record, "created", job.created, problem) &&
                      takeText(record, "srcRemote", job.srcRemote, problem) &&
                      takeText(record, "srcPath", job.srcPath, problem) &&
                      takeText(record, "dstRemote", job.dstRemote, problem) &&
                      takeText(record, "dstPath", job.dstPath, problem) &&
                      takeText(record, "configJson", job.configJson, problem) &&
                      takeText(record, "anotherAddTargetList", job.anotherAddTargetList, problem) &&
                      takeText(record, "isChildJob", job.isChildJob, problem) &&
                      takeText(record, "parentId", job.parentId, problem) &&
                      takeText(record, "connectionName", job.connectionName, problem);
    if (!read)
        return std::nullopt;
    const qint64 type = job.type.valueOr(0);
    if (type != 7 && type != 8 && type != 9) {
        *problem = QStringLiteral("unknown job type");
        return std::nullopt;
    }
    try {
        JobOptions::fromJsonText(job.configJson.valueOr(QString()));
    } catch (const std::exception &error) {
        *problem = QStringLiteral("options: ") + QString::fromUtf8(error.what());
        return std::nullopt;
    }
    const bool child = job.isChildJob.valueOr(QString()) == QLatin1String("true");
    if (!child && job.title.valueOr(QString()).trimmed().isEmpty()) {
        *problem = QStringLiteral("no title");
        return std::nullopt;
    }
    if (!job.created.hasValue())
        job.created = now;
    if (!job.lastUpdated.hasValue())
        job.lastUpdated = now;
    return job;
}

bool titleTaken(QSqlDatabase &c, const QString &title) {
    return !DbStatement::scalar(c, QStringLiteral("SELECT 1 FROM job WHERE title = ? LIMIT 1"),
                                {title})
                .isNull();
}

QString transferIdList(const QList<qint64> &ids) {
    nlohmann::json array = nlohmann::json::array();
    for (qint64 id : ids)
        array.push_back(id);
    return QString::fromStdString(array.dump());
}

} // namespace

namespace JobTransfer {

std::optional<QString> exportFileName(const QString &typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return QString();
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return std::nullopt;
    return name.endsWith(QLatin1String(".json")) ? name : name + QStringLiteral(".json");
}

QString stampedFileName(const QDateTime &now) {
    QString stamp = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'))
        .replace(QLatin1Char('.'), QLatin1Char('-'))
        .replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("rclone_jobs_") + stamp + QStringLiteral(".json");
}

QByteArray exportText(const QList<Job> &jobs) {
    TransferJson array = TransferJson::array();
    for (const Job &job : jobs)
        array.push_back(job.toJson());
    return QByteArray::fromStdString(array.dump());
}

QCoro::Task<ImportResult> importJobs(QByteArray text, QDateTime now) {
    ImportResult result;
    const TransferJson document = TransferJson::parse(text.toStdString(), nullptr, false);
    if (document.is_discarded()) {
        result.problem = ImportProblem{ImportProblem::Kind::notJson, 0, QString()};
        co_return result;
    }
    if (!document.is_array()) {
        result.problem = ImportProblem{ImportProblem::Kind::notArray, 0, QString()};
        co_return result;
    }
    const QString nowText = now.toString(Qt::ISODateWithMs);
    QList<Job> records;
    for (size_t i = 0; i < document.size(); ++i) {
        QString problem;
        const std::optional<Job> job = recordToJob(document.at(i), nowText, &problem);
        if (!job) {
            result.problem = ImportProblem{ImportProblem::Kind::badRecord, int(i) + 1, problem};
            co_return result;
        }
        records.append(*job);
    }
    AppDatabase *db = AppDatabase::instance();
    auto work = [records](QSqlDatabase &c) {
        ImmediateTransaction transaction(c);
        QHash<qint64, qint64> newIds;
        QList<Job> parents;
        QList<Job> children;
        QList<qint64> parentOldIds;
        for (const Job &record : records) {
            if (record.isChildJob.valueOr(QString()) == QLatin1String("true"))
                continue;
            Job job = record;
            const QString title = job.title.valueOr(QString());
            if (!title.isEmpty() && titleTaken(c, title)) {
                for (int n = 1;; ++n) {
                    const QString candidate = title + QStringLiteral(" (%1)").arg(n);
                    if (!titleTaken(c, candidate)) {
                        job.title = candidate;
                        break;
                    }
                }
            }
            const qint64 oldId = record.id.valueOr(-1);
            job.id.unset();
            job.parentId.unset();
            job.anotherAddTargetList = QStringLiteral("[]");
            const qint64 id = DbStatement::insert(c, kTransferJobTable, job.toMap(),
                                                  DbStatement::Conflict::abort);
            job.id = id;
            if (oldId > 0)
                newIds.insert(oldId, id);
            parents.append(job);
            parentOldIds.append(oldId);
        }
        for (const Job &record : records) {
            if (record.isChildJob.valueOr(QString()) != QLatin1String("true"))
                continue;
            Job job = record;
            const qint64 oldId = record.id.valueOr(-1);
            job.id.unset();
            job.anotherAddTargetList.setOptional(std::nullopt);
            bool ok = false;
            const qint64 oldParent = record.parentId.valueOr(QString()).toLongLong(&ok);
            if (ok && newIds.contains(oldParent))
                job.parentId = QString::number(newIds.value(oldParent));
            else
                job.parentId.setOptional(std::nullopt);
            const qint64 id = DbStatement::insert(c, kTransferJobTable, job.toMap(),
                                                  DbStatement::Conflict::abort);
            job.id = id;
            if (oldId > 0)
                newIds.insert(oldId, id);
            children.append(job);
        }
        // A parent lists only the imported children that name it.
        for (int i = 0; i < parents.size(); ++i) {
            Job &parent = parents[i];
            const qint64 parentId = parent.id.valueOr(0);
            const Job *own = nullptr;
            for (const Job &record : records)
                if (record.id.valueOr(-1) == parentOldIds.at(i) && parentOldIds.at(i) > 0 &&
                    record.isChildJob.valueOr(QString()) != QLatin1String("true"))
                    own = &record;
            QList<qint64> linked;
            if (own) {
                for (qint64 old : JobStore::childIdsOf(*own).value_or(QList<qint64>())) {
                    const qint64 id = newIds.value(old, 0);
                    for (const Job &child : std::as_const(children))
                        if (child.id.valueOr(0) == id &&
                            child.parentId.valueOr(QString()) == QString::number(parentId))
                            linked.append(id);
                }
            }
            parent.anotherAddTargetList = transferIdList(linked);
            DbStatement::update(c, kTransferJobTable,
                                {{QStringLiteral("anotherAddTargetList"),
                                  parent.anotherAddTargetList.valueOr(QString())}},
                                QStringLiteral("id = ?"), {parentId});
        }
        transaction.commit();
        return parents + children;
    };
    auto stored = co_await db->run(std::move(work));
    result.stored = stored;
    co_return result;
}

} // namespace JobTransfer
