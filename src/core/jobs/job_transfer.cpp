/*
 * Exports saved jobs as JSON text and imports such text as new jobs. Both import entry points
 * register their progress, read and check the input on a one-thread pool, then hand the records to
 * the database thread, which inserts them in one transaction. That insert takes three passes in a
 * fixed order: parents, then children that name the parents' new ids, then the parents' lists of
 * child ids. The shared ImportProgress carries counts out and the cancel flag in. Faults in the
 * input and cancels come back inside ImportResult, while a failed insert or link statement throws
 * DatabaseError.
 */
#include "core/jobs/job_transfer.h"

#include "core/db/app_database.h"
#include "core/db/database_error.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"
#include "core/jobs/job_import_reader.h"
#include "core/jobs/job_store.h"

#include <QFile>
#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QPromise>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <nlohmann/json.hpp>

namespace {

using TransferJson = nlohmann::ordered_json;

// Ids as the compact JSON array the anotherAddTargetList column holds: 12 and 13 give "[12,13]".
// Starting from an explicit array makes an empty list "[]" rather than "null".
QString transferIdList(const QList<qint64> &ids) {
    nlohmann::json array = nlohmann::json::array();
    for (qint64 id : ids)
        array.push_back(id);
    return QString::fromStdString(array.dump());
}

// Imports under way, for a quit to cancel.
QMutex &importsMutex() {
    static QMutex mutex;
    return mutex;
}

// Touch this list only with importsMutex held. Its entries are weak, so being listed does not keep
// a progress object alive.
QList<std::weak_ptr<JobTransfer::ImportProgress>> &runningImports() {
    static QList<std::weak_ptr<JobTransfer::ImportProgress>> imports;
    return imports;
}

// Lists an import for as long as the object lives. As a local of the import coroutine it spans
// both the reading and the storing, and its destructor takes the entry out on an exception too.
class ImportRegistration {
public:
    explicit ImportRegistration(const std::shared_ptr<JobTransfer::ImportProgress> &progress)
        : m_progress(progress) {
        QMutexLocker lock(&importsMutex());
        runningImports().append(progress);
    }
    ~ImportRegistration() {
        QMutexLocker lock(&importsMutex());
        // m_progress is still held while this body runs, so the import's own entry can still be
        // locked and matched by pointer. Expired entries are swept out along the way.
        runningImports().removeIf([this](const std::weak_ptr<JobTransfer::ImportProgress> &entry) {
            const auto held = entry.lock();
            return !held || held.get() == m_progress.get();
        });
    }
    ImportRegistration(const ImportRegistration &) = delete;
    ImportRegistration &operator=(const ImportRegistration &) = delete;

private:
    std::shared_ptr<JobTransfer::ImportProgress> m_progress;
};

// Reading runs here, one import at a time: the window's thread only waits for the outcome.
QThreadPool &importReadingThread() {
    static QThreadPool pool;
    // The static initializer runs once, on first use, so the limit is set before the pool is
    // handed to anyone. Further reads wait in the pool's queue.
    [[maybe_unused]] static const bool setUp = [] {
        pool.setMaxThreadCount(1);
        return true;
    }();
    return pool;
}

// What to read: the file at `path`, or `text` when the path is empty.
struct ImportSource {
    QString path;
    std::string text;
};

// What reading gave. When `unreadable` is set the file could not be opened, `error` says why, and
// `outcome` was never filled in.
struct ReadImport {
    JobImportReader::Outcome outcome;
    bool unreadable = false;
    QString error;
};

QCoro::Task<std::shared_ptr<ReadImport>>
readAway(std::shared_ptr<ImportSource> source,
         std::shared_ptr<JobTransfer::ImportProgress> progress) {
    // QPromise can only be moved; sharing it keeps the task's lambda copyable. The result is a
    // shared pointer as well, so passing it through the future does not copy the records.
    auto promise = std::make_shared<QPromise<std::shared_ptr<ReadImport>>>();
    QFuture<std::shared_ptr<ReadImport>> future = promise->future();
    promise->start();
    importReadingThread().start([promise, source, progress]() mutable {
        auto read = std::make_shared<ReadImport>();
        JobImportReader reader(&progress->bytesRead, &progress->cancelled);
        if (!source->path.isEmpty()) {
            QFile file(source->path);
            if (!file.open(QIODevice::ReadOnly)) {
                read->unreadable = true;
                read->error = file.errorString();
            } else {
                // Set before reading starts, so that bytesRead has a total to be measured against.
                progress->bytesTotal = file.size();
                read->outcome = reader.read(file);
            }
        } else {
            progress->bytesTotal = qint64(source->text.size());
            read->outcome = reader.read(source->text);
        }
        source.reset();
        // Set before the promise finishes: whoever awaits the future finds the record count
        // already known.
        progress->recordsTotal = int(read->outcome.records.size());
        promise->addResult(std::move(read));
        promise->finish();
    });
    auto read = co_await future;
    co_return read;
}

// Thrown between records to unwind storeRecords before its commit. The work in storeRead catches
// it and turns it into an empty optional, which keeps a cancel apart from a database failure.
class ImportCancelled : public std::runtime_error {
public:
    ImportCancelled()
        : std::runtime_error("the import was cancelled") {}
};

// A field the record lacks becomes a typed null, so the column gets NULL instead of an empty
// string.
QVariant textValue(const ImportRecord &record, ImportRecord::Text which) {
    const auto text = record.text(which);
    return text ? QVariant(QString::fromUtf8(text->data(), qsizetype(text->size())))
                : QVariant(QMetaType(QMetaType::QString));
}

QVariant numberValue(const std::optional<qint64> &number) {
    return number ? QVariant(*number) : QVariant(QMetaType(QMetaType::LongLong));
}

// Stores the checked records in one transaction on the database thread; the new ids, parents
// first.
QList<qint64> storeRecords(QSqlDatabase &c, const std::deque<ImportRecord> &records,
                           const QString &now, JobTransfer::ImportProgress &progress) {
    // Opened before the titles are read, so that the reading and the inserts belong to one
    // transaction. An exception from here on skips the commit at the end.
    ImmediateTransaction transaction(c);
    const auto checkCancel = [&progress] {
        if (progress.cancelled.load())
            throw ImportCancelled();
    };
    // Every title already stored, read once: a taken title is looked up here, not asked of
    // the database per candidate.
    QSet<QString> titles;
    {
        QSqlQuery query = DbStatement::exec(c, QStringLiteral("SELECT title FROM job"));
        while (query.next())
            titles.insert(query.value(0).toString());
    }
    // The last number tried for each taken title, so a repeated title goes on from there. With "T"
    // and "T (1)" stored, a first imported "T" tries 1, then 2 and becomes "T (2)"; the next one
    // starts at 3.
    QHash<QString, qint64> nextNumber;
    QSqlQuery insert(c);
    const QString insertSql = QStringLiteral(
        "INSERT INTO job (title, type, lastUpdated, lastExecution, created, srcRemote, srcPath, "
        "dstRemote, dstPath, configJson, anotherAddTargetList, isChildJob, parentId, "
        "connectionName) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert.prepare(insertSql))
        throw DatabaseError(insert.lastError().text());
    // Inserts one record through the shared prepared statement and returns its new id. The
    // positions 0 to 13 follow the column order of insertSql, so the two must change together.
    // Title, links and parent id are passed in because they may differ from what the record says.
    const auto store = [&](const ImportRecord &record, const QVariant &title, const QVariant &links,
                           const QVariant &parentId) {
        using Text = ImportRecord::Text;
        const QVariant stamp(now);
        insert.bindValue(0, title);
        insert.bindValue(1, numberValue(record.type));
        insert.bindValue(2, record.text(Text::lastUpdated) ? textValue(record, Text::lastUpdated)
                                                           : stamp);
        insert.bindValue(3, textValue(record, Text::lastExecution));
        insert.bindValue(4, record.text(Text::created) ? textValue(record, Text::created) : stamp);
        insert.bindValue(5, textValue(record, Text::srcRemote));
        insert.bindValue(6, textValue(record, Text::srcPath));
        insert.bindValue(7, textValue(record, Text::dstRemote));
        insert.bindValue(8, textValue(record, Text::dstPath));
        insert.bindValue(9, textValue(record, Text::configJson));
        insert.bindValue(10, links);
        insert.bindValue(11, textValue(record, Text::isChildJob));
        insert.bindValue(12, parentId);
        insert.bindValue(13, textValue(record, Text::connectionName));
        if (!insert.exec())
            throw DatabaseError(insert.lastError().text());
        // Counts inserted rows ahead of the commit: it shows progress and does not prove that
        // anything was kept.
        progress.recordsStored.fetch_add(1);
        return insert.lastInsertId().toLongLong();
    };

    // From an id in the file to the id given here, for parents and children alike. Records without
    // a positive id are stored too, but nothing can refer to them.
    QHash<qint64, qint64> newIds;
    QList<qint64> parentIds;
    QList<qint64> parentOldIds;
    QList<qint64> childIds;
    // Which imported child names which new parent.
    QHash<qint64, QString> childParent;
    // Parents go first, wherever they stand in the file, because a child row needs the new id of
    // its parent.
    for (const ImportRecord &record : records) {
        if (record.isChild())
            continue;
        checkCancel();
        QString title = record.qtext(ImportRecord::Text::title);
        // An empty title is left as it is, never numbered.
        if (!title.isEmpty() && titles.contains(title)) {
            qint64 &number = nextNumber[title];
            QString candidate;
            do
                candidate = title + QStringLiteral(" (%1)").arg(++number);
            while (titles.contains(candidate));
            title = candidate;
        }
        // Added even when it was free, so that a later parent in the same file with the same title
        // gets a number.
        titles.insert(title);
        const qint64 oldId = record.id.value_or(-1);
        // The list starts as "[]" because the children have no new ids yet; the last pass fills it
        // in.
        const qint64 id = store(record, QVariant(title), QStringLiteral("[]"),
                                QVariant(QMetaType(QMetaType::QString)));
        if (oldId > 0)
            newIds.insert(oldId, id);
        parentIds.append(id);
        parentOldIds.append(oldId);
    }
    for (const ImportRecord &record : records) {
        if (!record.isChild())
            continue;
        checkCancel();
        const qint64 oldId = record.id.value_or(-1);
        bool ok = false;
        const qint64 oldParent = record.qtext(ImportRecord::Text::parentId).toLongLong(&ok);
        QVariant parentId(QMetaType(QMetaType::QString));
        // The file's parent id is translated: if parent 7 was stored as 41, a child naming "7"
        // gets "41". A parent id that is no number or is not in the map leaves the column NULL,
        // and the child is stored all the same.
        if (ok && newIds.contains(oldParent))
            parentId = QString::number(newIds.value(oldParent));
        // A child keeps its title unnumbered, and its own link list is NULL.
        const qint64 id = store(record, textValue(record, ImportRecord::Text::title),
                                QVariant(QMetaType(QMetaType::QString)), parentId);
        if (oldId > 0)
            newIds.insert(oldId, id);
        childIds.append(id);
        childParent.insert(id, parentId.toString());
    }
    // A parent lists only the imported children that name it: its own record's list, with the
    // ids it mapped.
    QHash<qint64, const ImportRecord *> ownRecord;
    // Finds a parent's record by its old id. The pointers stay valid because `records` is not
    // changed while they are in use.
    for (const ImportRecord &record : records) {
        if (!record.isChild() && record.id && *record.id > 0)
            ownRecord.insert(*record.id, &record);
    }
    QSqlQuery link(c);
    if (!link.prepare(QStringLiteral("UPDATE job SET anotherAddTargetList = ? WHERE id = ?")))
        throw DatabaseError(link.lastError().text());
    // Rewrites the lists now that the children have ids. Say parent 7 became 41 and lists "[8,9]",
    // and 8 became 42 under parent 41 while 9 is not in the file: the list stored is "[42]".
    for (int i = 0; i < parentIds.size(); ++i) {
        checkCancel();
        const ImportRecord *own = ownRecord.value(parentOldIds.at(i), nullptr);
        const QString list = own ? own->qtext(ImportRecord::Text::anotherAddTargetList) : QString();
        if (list.isEmpty())
            continue;
        Job listed;
        listed.anotherAddTargetList = list;
        const QString parentText = QString::number(parentIds.at(i));
        QList<qint64> linked;
        // A list that cannot be parsed counts as empty, so the parent keeps its "[]".
        for (qint64 old : JobStore::childIdsOf(listed).value_or(QList<qint64>())) {
            const qint64 id = newIds.value(old, 0);
            // Both directions must agree: the listed id was imported, and that row names this
            // parent. A child stored without a parent has an empty text here and so never matches.
            if (id > 0 && childParent.value(id) == parentText)
                linked.append(id);
        }
        if (linked.isEmpty())
            continue;
        link.bindValue(0, transferIdList(linked));
        link.bindValue(1, parentIds.at(i));
        if (!link.exec())
            throw DatabaseError(link.lastError().text());
    }
    // The last point at which a cancel counts; once the commit has begun the flag is no longer
    // looked at.
    checkCancel();
    transaction.commit();
    return parentIds + childIds;
}

QCoro::Task<JobTransfer::ImportResult>
storeRead(std::shared_ptr<ReadImport> read, QDateTime now,
          std::shared_ptr<JobTransfer::ImportProgress> progress) {
    using JobTransfer::ImportProblem;
    JobTransfer::ImportResult result;
    // Refers into *read, so it must not be used once `read` has moved into the work below, which
    // frees the records.
    const JobImportReader::Outcome &outcome = read->outcome;
    // Looked at before the fault, since an unopened file leaves the outcome at its defaults.
    if (read->unreadable) {
        result.problem = ImportProblem{ImportProblem::Kind::unreadable, 0, read->error};
        co_return result;
    }
    switch (outcome.fault) {
    case JobImportReader::Fault::none:
        break;
    case JobImportReader::Fault::notJson:
        result.problem = ImportProblem{ImportProblem::Kind::notJson, 0, outcome.detail};
        co_return result;
    case JobImportReader::Fault::notArray:
        result.problem = ImportProblem{ImportProblem::Kind::notArray, 0, outcome.detail};
        co_return result;
    case JobImportReader::Fault::badRecord:
        result.problem =
            ImportProblem{ImportProblem::Kind::badRecord, outcome.record, outcome.detail};
        co_return result;
    case JobImportReader::Fault::cancelled:
        result.problem = ImportProblem{ImportProblem::Kind::cancelled, 0, QString()};
        co_return result;
    }
    const QString nowText = now.toString(Qt::ISODateWithMs);
    AppDatabase *db = AppDatabase::instance();
    // The records go with the work: once stored, they are freed on the database thread.
    auto work = [read = std::move(read), nowText, progress](QSqlDatabase &c) mutable {
        // Taken out of the capture into a local, so the records' lifetime ends with this call and
        // not with that of the lambda.
        std::shared_ptr<ReadImport> held = std::move(read);
        try {
            QList<qint64> ids = storeRecords(c, held->outcome.records, nowText, *progress);
            held.reset();
            return std::optional<QList<qint64>>(std::move(ids));
        } catch (const ImportCancelled &) {
            return std::optional<QList<qint64>>();
        }
    };
    std::optional<QList<qint64>> stored = co_await db->run(std::move(work));
    // Empty means cancelled. An import of no records gives a present but empty list, and is a
    // success.
    if (!stored) {
        result.problem = ImportProblem{ImportProblem::Kind::cancelled, 0, QString()};
        co_return result;
    }
    result.storedIds = std::move(*stored);
    co_return result;
}
} // namespace

namespace JobTransfer {

std::optional<QString> exportFileName(const QString &typed) {
    const QString name = typed.trimmed();
    if (name.isEmpty())
        return QString();
    // Both slashes are refused on every platform, so a name accepted on one cannot be a path on
    // another.
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QChar(0)))
        return std::nullopt;
    // The check minds case: "jobs.json" stays, while "jobs.JSON" becomes "jobs.JSON.json".
    return name.endsWith(QLatin1String(".json")) ? name : name + QStringLiteral(".json");
}

// 5 March 2024, 14:07:09.042 gives "rclone_jobs_2024-03-05_14-07-09-042.json". Colons are replaced
// because Windows does not allow them in file names; the extension is added afterwards, so its dot
// survives.
QString stampedFileName(const QDateTime &now) {
    QString stamp = now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    stamp.replace(QLatin1Char(':'), QLatin1Char('-'))
        .replace(QLatin1Char('.'), QLatin1Char('-'))
        .replace(QLatin1Char('T'), QLatin1Char('_'));
    return QStringLiteral("rclone_jobs_") + stamp + QStringLiteral(".json");
}

QByteArray exportText(const QList<Job> &jobs) {
    // The array is explicit, so exporting no jobs gives "[]", which is still a JSON array on
    // import.
    TransferJson array = TransferJson::array();
    for (const Job &job : jobs)
        array.push_back(job.toJson());
    return QByteArray::fromStdString(array.dump());
}

QCoro::Task<ImportResult> importFile(QString path, QDateTime now,
                                     std::shared_ptr<ImportProgress> progress) {
    // The later steps use the progress unchecked, so a caller that passes none gets a private one,
    // which a quit can still cancel.
    if (!progress)
        progress = std::make_shared<ImportProgress>();
    ImportRegistration registration(progress);
    auto reading = readAway(std::make_shared<ImportSource>(ImportSource{path, {}}), progress);
    std::shared_ptr<ReadImport> read = co_await std::move(reading);
    auto storing = storeRead(std::move(read), now, progress);
    ImportResult result = co_await std::move(storing);
    co_return result;
}

QCoro::Task<ImportResult> importJobs(QByteArray text, QDateTime now,
                                     std::shared_ptr<ImportProgress> progress) {
    if (!progress)
        progress = std::make_shared<ImportProgress>();
    ImportRegistration registration(progress);
    auto source = std::make_shared<ImportSource>(ImportSource{QString(), text.toStdString()});
    // Lets go of this coroutine's hold on the bytes, which have just been copied into the source.
    text = QByteArray();
    auto reading = readAway(std::move(source), progress);
    std::shared_ptr<ReadImport> read = co_await std::move(reading);
    auto storing = storeRead(std::move(read), now, progress);
    ImportResult result = co_await std::move(storing);
    co_return result;
}

// Only raises the flags and returns without waiting. An import notices at its next check, and an
// import that starts afterwards is not affected.
void cancelAllImports() {
    QMutexLocker lock(&importsMutex());
    for (const std::weak_ptr<ImportProgress> &running : std::as_const(runningImports())) {
        if (const auto progress = running.lock())
            progress->cancelled = true;
    }
}

} // namespace JobTransfer
