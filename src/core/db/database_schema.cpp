/*
 * Holds the SQL text of the tables and indexes and applies it to a database file. One ordered list
 * of statements drives three jobs: filling a new file, building an in-memory model of what a file
 * should contain, and making lost tables again, so a change to a statement reaches all three.
 * Older files are instead carried forward step by step, ending with a rebuild of JobGroupInfo.
 * Columns and indexes that came without a new version number are added by separate checks, which
 * log a failure where the other paths let the DatabaseError through. Setting the version number
 * and opening the transaction for creation and upgrade are left to the caller.
 */
#include "core/db/database_schema.h"

#include "core/base/app_log.h"
#include "core/db/database_error.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"

#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace DatabaseSchema {

// The last four columns stand in the order in which upgrade() appends them for files below
// versions 2, 3 and 4, so a new file and an upgraded one list them alike.
QString jobTable() {
    return QStringLiteral("  CREATE TABLE job (\n"
                          "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "    title TEXT,\n"
                          "    type INTEGER,\n"
                          "    lastUpdated TEXT,\n"
                          "    lastExecution TEXT,\n"
                          "    created TEXT,\n"
                          "    srcRemote TEXT,\n"
                          "    srcPath TEXT,\n"
                          "    dstRemote TEXT,\n"
                          "    dstPath TEXT,\n"
                          "    configJson TEXT,\n"
                          "    anotherAddTargetList TEXT,\n"
                          "    isChildJob TEXT,\n"
                          "    parentId TEXT,\n"
                          "    connectionName TEXT)\n"
                          "  ");
}

// The delete counts are not part of this text: addedHistoryColumns() follows it in
// creationStatements(), so new files get them through the same ALTER statements as old ones.
QString historyTable() {
    return QStringLiteral("  CREATE TABLE history (\n"
                          "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "    jobId INTEGER,\n"
                          "    startTime TEXT,\n"
                          "    elapsedTime INTEGER,\n"
                          "    status TEXT,\n"
                          "    numFiles INTEGER,\n"
                          "    numBytes INTEGER,\n"
                          "    executionType INTEGER,\n"
                          "    failureDetails TEXT)\n"
                          "  ");
}

// upgrade() runs this same text for files below version 7, so an edit here also changes what those
// files receive, while files that already have the table are not altered by it.
QString mountsTable() {
    return QStringLiteral(
        "CREATE TABLE mounts (\n"
        "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "  rcloneInfo TEXT,\n"
        "  remoteName TEXT,\n"
        "  remotePath TEXT,\n"
        "  mountPoint TEXT,\n"
        "  mountCmdType TEXT,\n"
        "  volumeName TEXT,\n"
        "  networkMode INTEGER DEFAULT 0, -- Use INTEGER for bool (0=false, 1=true)\n"
        "  allowOther INTEGER DEFAULT 0,\n"
        "  allowNonEmpty INTEGER DEFAULT 0,\n"
        "  vfsCacheMode TEXT,\n"
        "  vfsCacheMaxSize TEXT,\n"
        "  vfsCacheMaxAge TEXT,\n"
        "  vfsDirCacheTime TEXT,\n"
        "  readOnly INTEGER DEFAULT 0,\n"
        "  vfsFilePerms TEXT,\n"
        "  vfsDirPerms TEXT,\n"
        "  status TEXT,\n"
        "  lastError TEXT,\n"
        "  autoMount INTEGER DEFAULT 0\n"
        ")\n");
}

namespace {

// Joins the shared body with the two parts in which the forms differ: idLine defines
// jobGroupIdString and tail holds the last column, the table constraints and the closing bracket.
// Each piece has to end in a newline, because an SQL comment started with two dashes would
// otherwise swallow the start of the next piece.
QString jobGroupInfoWith(const QString &idLine, const QString &tail) {
    return QStringLiteral("CREATE TABLE JobGroupInfo (\n"
                          "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                          "    sessionId TEXT NOT NULL, -- Unique session identifier\n") +
           idLine +
           QStringLiteral("    srcRemote TEXT,\n"
                          "    srcPath TEXT,\n"
                          "    dstRemote TEXT,\n"
                          "    dstPath TEXT,\n"
                          "    jobGroupType TEXT, -- From JobGroupType enum\n"
                          "    startTime TEXT NOT NULL, -- ISO8601 format\n"
                          "    bytes INTEGER DEFAULT 0,\n"
                          "    totalBytes INTEGER DEFAULT 0,\n"
                          "    speed REAL DEFAULT 0.0,\n"
                          "    transfers INTEGER DEFAULT 0,\n"
                          "    totalTransfers INTEGER DEFAULT 0,\n"
                          "    transferTime REAL DEFAULT 0.0, -- In seconds\n"
                          "    errors INTEGER DEFAULT 0,\n"
                          "    isCancelJob INTEGER DEFAULT 0, -- Boolean (0 or 1)\n") +
           tail;
}

// Runs the statements in list order and stops at the first one that throws. What ran before it is
// not undone here; that is up to the caller's transaction.
void execAll(QSqlDatabase &db, const QList<QPair<QString, QVariantList>> &batch) {
    for (const auto &[sql, args] : batch)
        DbStatement::exec(db, sql, args);
}

} // namespace

// With this form a second "job/1" is refused even when it comes from another session. upgrade()
// creates it for files below version 8 and replaces it in the same run through
// rebuildJobGroupInfo().
QString jobGroupInfoTableV11() {
    return jobGroupInfoWith(
        QStringLiteral("    jobGroupIdString TEXT UNIQUE NOT NULL, -- The string identifier like "
                       "\"job/12345\"\n"),
        QStringLiteral("    visible INTEGER DEFAULT 1 -- Boolean (0 or 1)\n"
                       ");\n"));
}

// "job/1" of one session and "job/1" of the next can both be stored, while the same session, name
// and start time together cannot. All three columns are NOT NULL, which the constraint depends on:
// SQLite treats NULLs as different from each other in a UNIQUE check.
QString jobGroupInfoTable() {
    return jobGroupInfoWith(
        QStringLiteral("    jobGroupIdString TEXT NOT NULL, -- The string identifier like "
                       "\"job/12345\"\n"),
        QStringLiteral("    visible INTEGER DEFAULT 1, -- Boolean (0 or 1)\n"
                       "    UNIQUE (sessionId, jobGroupIdString, startTime) -- One row per run\n"
                       ");\n"));
}

// The cascade works only on connections where configure() has turned foreign keys on. The text
// begins with an SQL comment, so code that looks for the table name must search the statement
// instead of expecting CREATE at its start.
QString transferredItemTable() {
    return QStringLiteral(
        "-- Table for TransferredItem\n"
        "CREATE TABLE TransferredItem (\n"
        "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
        "    jobGroupInfoId INTEGER NOT NULL, -- Foreign key to JobGroupInfo.id\n"
        "    error TEXT,\n"
        "    name TEXT,\n"
        "    size INTEGER,\n"
        "    bytes INTEGER,\n"
        "    checked INTEGER, -- Boolean (0 or 1)\n"
        "    started_at TEXT, -- ISO8601 format\n"
        "    completed_at TEXT, -- ISO8601 format\n"
        "    original_group_field TEXT, -- The 'group' field from the source JSON, e.g., "
        "\"job/xxxxx\" or \"global_stats\"\n"
        "    FOREIGN KEY (jobGroupInfoId) REFERENCES JobGroupInfo(id) ON DELETE CASCADE\n"
        ");\n");
}

// The second column lets SQLite return one group's files in the order of started_at without
// sorting them.
QString transferredItemIndex() {
    // A group's files are read and cascade-deleted by group; without this every lookup scans
    // all stored files.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS TransferredItem_group "
                          "ON TransferredItem (jobGroupInfoId, started_at)");
}

// A row whose error is NULL stays out as well, since a comparison with NULL is not true. SQLite
// uses a partial index only when the query's own WHERE implies the index condition, so a query
// that should profit from it has to repeat that condition.
QString failedItemIndex() {
    // Partial: only failed files are indexed, so it stays small and costs nothing on most
    // writes.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS TransferredItem_failed "
                          "ON TransferredItem (jobGroupInfoId) WHERE error <> ''");
}

// None of the columns has a default, so groups stored earlier read NULL, which can be told apart
// from a real 0. Keep the wording "ALTER TABLE x ADD COLUMN y": ensureAddedColumns() and
// planRestore() take the names out of it by pattern.
QStringList addedJobGroupInfoColumns() {
    return {// Why a finished group failed, as the transfers list said it (rclone's reason).
            QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN lastError TEXT"),
            // What a finished sync deleted in its destination.
            QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN deletes INTEGER"),
            QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN deletedDirs INTEGER")};
}

QStringList addedHistoryColumns() {
    // What a run of a sync deleted in its destination.
    return {QStringLiteral("ALTER TABLE history ADD COLUMN numDeletes INTEGER"),
            QStringLiteral("ALTER TABLE history ADD COLUMN numDeletedDirs INTEGER")};
}

// The order matters: an ALTER or an index needs its table to exist already. Each entry must be a
// single statement, because restoreMissing() sorts them into tables, indexes and ALTERs by their
// text and skips an entry that fits none of these.
QStringList creationStatements() {
    return QStringList{jobTable(), historyTable()} + addedHistoryColumns() +
           QStringList{mountsTable(), jobGroupInfoTable()} + addedJobGroupInfoColumns() +
           QStringList{transferredItemTable(), transferredItemIndex(), failedItemIndex()};
}

void ensureIndexes(QSqlDatabase &db) {
    try {
        // Read first: creating takes the write lock, which another window may hold.
        const int present =
            DbStatement::scalar(db,
                                QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = "
                                               "'index' AND name = 'TransferredItem_failed'"))
                .toInt();
        // If another window creates the index between the count and this line, IF NOT EXISTS turns
        // the statement into a no-op instead of an error.
        if (present == 0)
            DbStatement::exec(db, failedItemIndex());
    } catch (const DatabaseError &error) {
        // Only slower without it; the next start tries again.
        appLogWarning(QStringLiteral("Could not add an index to the database: ") + error.message());
    }
}

// Each column is tried on its own, so one failure does not keep the later ones from being added. A
// missing table is passed over and does not make the result false.
bool ensureAddedColumns(QSqlDatabase &db) {
    // For "ALTER TABLE history ADD COLUMN numDeletes INTEGER" the captures are history and
    // numDeletes.
    static const QRegularExpression columnName(
        QStringLiteral("ALTER TABLE (\\w+) ADD COLUMN (\\w+)"));
    bool complete = true;
    for (const QString &statement : addedJobGroupInfoColumns() + addedHistoryColumns()) {
        const QRegularExpressionMatch match = columnName.match(statement);
        const QString column = match.captured(2);
        try {
            // A table that is missing altogether is made whole by the repair of lost parts.
            const bool tableExists =
                DbStatement::scalar(db,
                                    QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                   "type = 'table' AND name = ?"),
                                    {match.captured(1)})
                    .toInt() > 0;
            // SQLite has no IF NOT EXISTS for ADD COLUMN and reports a duplicate as an error,
            // hence the look at the table first.
            if (tableExists && !columnExistsIn(db, match.captured(1), column))
                DbStatement::exec(db, statement);
        } catch (const DatabaseError &error) {
            appLogWarning(QStringLiteral("Could not add the column %1 to the database: %2")
                              .arg(column, error.message()));
            complete = false;
        }
    }
    return complete;
}

namespace {

// One column as SQLite's table_info describes it, with enough detail for restoreMissing() to write
// its definition again.
struct ColumnModel {
    QString name;
    QString type;
    bool notNull = false;
    // The default as SQL text, such as 0.0 for speed, ready to be put after DEFAULT; null when the
    // column declares none.
    QVariant defaultValue;
    bool key = false;
};

// The tables as the creation statements make them, read from a private in-memory database so
// that the comparison follows the statements rather than a second list of their columns.
QHash<QString, QList<ColumnModel>> tableModel() {
    // Connection names are shared by the whole process, and adding a second connection under a
    // name in use replaces the first, so each call takes a fresh one.
    const QString name = QStringLiteral("nimbara-schema-model-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    QHash<QString, QList<ColumnModel>> model;
    {
        // The connection object and the queries on it live in this inner block so that they are
        // gone before removeDatabase() below, which must not be called while they still exist.
        QSqlDatabase memory = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        memory.setDatabaseName(QStringLiteral(":memory:"));
        auto closeModel = qScopeGuard([&memory] { memory.close(); });
        if (!memory.open())
            throw DatabaseError(QStringLiteral("Cannot open the schema model: ") +
                                memory.lastError().text());
        // The ALTER statements run here too, so the model also contains the columns that were
        // added later.
        for (const QString &statement : creationStatements())
            DbStatement::exec(memory, statement);
        // The filter leaves out SQLite's own tables, such as sqlite_sequence, which AUTOINCREMENT
        // brings into being.
        QSqlQuery tables = DbStatement::exec(
            memory, QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite_%'"));
        QStringList names;
        while (tables.next())
            names.append(tables.value(0).toString());
        for (const QString &table : names) {
            QSqlQuery info = DbStatement::exec(
                memory,
                QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                               "pragma_table_info(?)"),
                {table});
            QList<ColumnModel> columns;
            // pk is the column's position within the primary key, counted from 1, and 0 for a
            // column outside it, so any other value than 0 marks a key.
            while (info.next())
                columns.append({info.value(0).toString(), info.value(1).toString(),
                                info.value(2).toInt() != 0, info.value(3),
                                info.value(4).toInt() != 0});
            model.insert(table, columns);
        }
    }
    QSqlDatabase::removeDatabase(name);
    return model;
}

// SQLite's own entries are included, which does no harm because the callers only ask whether names
// from the creation statements are present.
QSet<QString> namesOf(QSqlDatabase &db, const QString &type) {
    QSqlQuery query = DbStatement::exec(
        db, QStringLiteral("SELECT name FROM sqlite_master WHERE type = ?"), {type});
    QSet<QString> names;
    while (query.next())
        names.insert(query.value(0).toString());
    return names;
}

// A table that does not exist gives an empty set, not an error, so planRestore() rules that case
// out before it asks.
QSet<QString> columnsOf(QSqlDatabase &db, const QString &table) {
    QSqlQuery query =
        DbStatement::exec(db, QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
    QSet<QString> names;
    while (query.next())
        names.insert(query.value(0).toString());
    return names;
}

// Returns an empty string for ALTER and CREATE INDEX statements, and the callers use that to tell
// them from table statements.
QString tableMade(const QString &statement) {
    static const QRegularExpression create(QStringLiteral("CREATE TABLE (\\w+)"));
    return create.match(statement).captured(1);
}

// Rows that name another table's ids without a foreign key: a table made again must not hand
// out those ids, or old rows would belong to new ones.
struct IdReference {
    // The table that hands out the ids; the next two fields say which table stores them and in
    // which column.
    const char *table;
    const char *from;
    const char *column;
};
constexpr IdReference kIdReferences[] = {
    {"job", "history", "jobId"},
    {"JobGroupInfo", "TransferredItem", "jobGroupInfoId"},
};

// What has to be made again. Once unmendable is set, the two lists may be incomplete, because
// planning stops at that column.
struct RestorePlan {
    QStringList tables;
    // table -> the columns to add, in the statement's order
    QList<QPair<QString, ColumnModel>> columns;
    QString unmendable;
};

// Only reads, so it can run once without a lock and again inside the transaction. Columns are
// compared by name alone; a different type or default is not noticed.
RestorePlan planRestore(QSqlDatabase &db, const QHash<QString, QList<ColumnModel>> &model) {
    static const QRegularExpression addedColumn(QStringLiteral("ADD COLUMN (\\w+)"));
    QSet<QString> added;
    for (const QString &statement : addedJobGroupInfoColumns())
        added.insert(addedColumn.match(statement).captured(1));
    const QSet<QString> present = namesOf(db, QStringLiteral("table"));
    RestorePlan plan;
    for (const QString &statement : creationStatements()) {
        const QString table = tableMade(statement);
        if (table.isEmpty())
            continue;
        if (!present.contains(table)) {
            // The columns of a lost table are not listed one by one: its CREATE and ALTER
            // statements bring all of them back.
            plan.tables.append(table);
            continue;
        }
        const QSet<QString> columns = columnsOf(db, table);
        for (const ColumnModel &column : model.value(table)) {
            // Columns added after the version are brought in by their own step, unsaid.
            if (columns.contains(column.name) ||
                (table == QLatin1String("JobGroupInfo") && added.contains(column.name)))
                continue;
            // SQLite cannot add a primary key column, or a NOT NULL column without a default, to
            // an existing table. A missing sessionId therefore ends the plan with
            // "JobGroupInfo.sessionId", whereas a missing bytes, which has DEFAULT 0, can be
            // added.
            if (column.key || (column.notNull && column.defaultValue.isNull())) {
                plan.unmendable = table + QLatin1Char('.') + column.name;
                return plan;
            }
            plan.columns.append({table, column});
        }
    }
    return plan;
}

} // namespace

// Plans without a lock, and only if something is missing and can be mended takes the write lock,
// plans again and acts on the second plan. The model depends on the program and not on the file,
// so it is built once and serves both plans.
Restored restoreMissing(QSqlDatabase &db) {
    const QHash<QString, QList<ColumnModel>> model = tableModel();
    RestorePlan plan = planRestore(db, model);
    Restored restored;
    restored.unmendable = plan.unmendable;
    if (!plan.unmendable.isEmpty() || (plan.tables.isEmpty() && plan.columns.isEmpty()))
        return restored;

    ImmediateTransaction transaction(db);
    // Again under the write lock: another window may have just mended the file.
    plan = planRestore(db, model);
    restored.unmendable = plan.unmendable;
    if (!plan.unmendable.isEmpty()) {
        transaction.rollback();
        return restored;
    }
    // Read before anything is created. Dropping a table also drops its indexes, so a lost
    // TransferredItem normally has both of its indexes missing from this set.
    const QSet<QString> indexes = namesOf(db, QStringLiteral("index"));
    static const QRegularExpression alterOf(QStringLiteral("ALTER TABLE (\\w+)"));
    static const QRegularExpression indexOf(QStringLiteral("INDEX IF NOT EXISTS (\\w+)"));
    for (const QString &statement : creationStatements()) {
        const QString table = tableMade(statement);
        const QRegularExpressionMatch index = indexOf.match(statement);
        if (!table.isEmpty()) {
            if (plan.tables.contains(table))
                DbStatement::exec(db, statement);
        } else if (index.hasMatch()) {
            if (!indexes.contains(index.captured(1)))
                DbStatement::exec(db, statement);
        } else if (plan.tables.contains(alterOf.match(statement).captured(1))) {
            // An ALTER is repeated only for a table made again just above. Missing columns of
            // tables that survived are handled by the loop over plan.columns.
            DbStatement::exec(db, statement);
        }
    }
    for (const IdReference &reference : kIdReferences) {
        const QString table = QString::fromLatin1(reference.table);
        const QString from = QString::fromLatin1(reference.from);
        // A table that survived still has its own id counter, and if the referring table was made
        // again as well, it is empty and holds no old ids.
        if (!plan.tables.contains(table) || plan.tables.contains(from))
            continue;
        // Names from this file's own list above, not outside input.
        const QVariant highest =
            DbStatement::scalar(db, QStringLiteral("SELECT MAX(%1) FROM %2")
                                        .arg(QString::fromLatin1(reference.column), from));
        // MAX over no rows, or over NULLs alone, is NULL: there are no old ids to keep clear of.
        if (highest.isNull())
            continue;
        // sqlite_sequence has no unique key on name, so inserting alone could leave two counters
        // for one table.
        DbStatement::exec(db, QStringLiteral("DELETE FROM sqlite_sequence WHERE name = ?"),
                          {table});
        // AUTOINCREMENT continues after the stored number: if history still mentions jobId 40, the
        // counter becomes 40 and the next job gets id 41.
        DbStatement::exec(db,
                          QStringLiteral("INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)"),
                          {table, highest.toLongLong()});
    }
    for (const auto &[table, column] : plan.columns) {
        // For speed this builds "speed REAL DEFAULT 0.0". NOT NULL can occur here only together
        // with a default, since planRestore() refuses the other case.
        QString definition = column.name + QLatin1Char(' ') + column.type;
        if (column.notNull)
            definition += QStringLiteral(" NOT NULL");
        // The model's own default, as its statement wrote it.
        if (!column.defaultValue.isNull())
            definition += QStringLiteral(" DEFAULT ") + column.defaultValue.toString();
        DbStatement::exec(db,
                          QStringLiteral("ALTER TABLE %1 ADD COLUMN %2").arg(table, definition));
        restored.columns.append(table + QLatin1Char('.') + column.name);
    }
    transaction.commit();
    // Taken from the second plan, so the report names what this call made and not what another
    // window had mended first.
    restored.tables = plan.tables;
    return restored;
}

// SQLite keeps this setting per connection and not in the file, so it has to be repeated after
// each opening, and before a transaction begins.
void configure(QSqlDatabase &db) {
    DbStatement::exec(db, QStringLiteral("PRAGMA foreign_keys = ON"));
    appLogDebug(QStringLiteral("database onConfigure: Foreign keys enabled."));
}

// The version is used for the log only. The tables are created without IF NOT EXISTS, so a file of
// version 0 that already has a table called job fails here with an error instead of being mixed
// with foreign content.
void create(QSqlDatabase &db, int version) {
    appLogDebug(QStringLiteral("database onCreate: Creating tables for version ") +
                QString::number(version));
    for (const QString &statement : creationStatements())
        DbStatement::exec(db, statement);
    appLogDebug(QStringLiteral("database onCreate: Tables created successfully."));
}

bool columnExists(QSqlDatabase &db, const QString &column) {
    return columnExistsIn(db, QStringLiteral("JobGroupInfo"), column);
}

bool columnExistsIn(QSqlDatabase &db, const QString &table, const QString &column) {
    // A table name is one of this program's own, never outside input.
    QSqlQuery query = DbStatement::exec(db, QStringLiteral("PRAGMA table_info(%1)").arg(table));
    while (query.next()) {
        if (query.value(QStringLiteral("name")).toString() == column)
            return true;
    }
    return false;
}

namespace {

// Rebuilds JobGroupInfo in its current form. Foreign keys are off while this runs, so dropping
// the old table keeps the groups' stored files; the table is created under its own name (not
// renamed into place) so that its stored creation text is the same as in a new file.
void rebuildJobGroupInfo(QSqlDatabase &db) {
    // One list serves both the copy and the insert, so the values cannot end up in the wrong
    // columns. The columns from addedJobGroupInfoColumns() are absent and stay NULL in the copied
    // rows.
    const QString columns = QStringLiteral(
        "id, sessionId, jobGroupIdString, srcRemote, srcPath, dstRemote, dstPath, jobGroupType, "
        "startTime, bytes, totalBytes, speed, transfers, totalTransfers, transferTime, errors, "
        "isCancelJob, visible");
    // Must be read before the table is dropped, because SQLite deletes the counter along with it.
    // It is null when no group was ever stored.
    const QVariant sequence =
        DbStatement::scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = ?"),
                            {QStringLiteral("JobGroupInfo")});
    // Temporary tables live as long as the connection, and one left over would make the next
    // statement fail.
    DbStatement::exec(db, QStringLiteral("DROP TABLE IF EXISTS temp.JobGroupInfo_previous"));
    DbStatement::exec(db, QStringLiteral("CREATE TEMP TABLE JobGroupInfo_previous AS SELECT ") +
                              columns + QStringLiteral(" FROM main.JobGroupInfo"));
    DbStatement::exec(db, QStringLiteral("DROP TABLE main.JobGroupInfo"));
    DbStatement::exec(db, jobGroupInfoTable());
    for (const QString &statement : addedJobGroupInfoColumns())
        DbStatement::exec(db, statement);
    // The ids are copied as they are, so jobGroupInfoId in TransferredItem still points to the
    // same groups.
    DbStatement::exec(db, QStringLiteral("INSERT INTO main.JobGroupInfo (") + columns +
                              QStringLiteral(") SELECT ") + columns +
                              QStringLiteral(" FROM temp.JobGroupInfo_previous ORDER BY id"));
    DbStatement::exec(db, QStringLiteral("DROP TABLE temp.JobGroupInfo_previous"));
    // Ids of deleted groups are not handed out again.
    if (!sequence.isNull()) {
        // If groups 1 to 50 had been stored and 41 to 50 deleted, the insert leaves the counter at
        // 40; the saved 50 wins and the next group gets id 51.
        DbStatement::exec(db,
                          QStringLiteral("UPDATE sqlite_sequence SET seq = MAX(seq, ?) "
                                         "WHERE name = ?"),
                          {sequence, QStringLiteral("JobGroupInfo")});
    }
    // transferredItemTable() creates no index, so upgraded files receive both here.
    DbStatement::exec(db, transferredItemIndex());
    DbStatement::exec(db, failedItemIndex());
}

} // namespace

// The steps add up: v stays the old version, so a file of version 3 skips the first two blocks and
// runs through the later ones that apply. The caller must have turned foreign keys off and begun a
// transaction, and it stores the new version number afterwards.
void upgrade(QSqlDatabase &db, int oldVersion, int newVersion) {
    const int v = oldVersion;
    appLogDebug(QStringLiteral("database onUpgrade: Upgrading from version ") + QString::number(v) +
                QStringLiteral(" to ") + QString::number(newVersion));

    const QString connectionName = QString::fromLatin1(kUpgradeConnectionName);
    QList<QPair<QString, QVariantList>> batch;
    if (v < 2) {
        batch.append({QStringLiteral("ALTER TABLE job ADD COLUMN anotherAddTargetList TEXT"), {}});
        // Adding a column leaves NULL in the existing rows, so the value is filled in separately.
        batch.append({QStringLiteral("UPDATE job SET anotherAddTargetList = ? "
                                     "WHERE anotherAddTargetList IS NULL"),
                      {QStringLiteral("[]")}});
    }
    if (v < 3) {
        batch.append({QStringLiteral("ALTER TABLE job ADD COLUMN isChildJob TEXT"), {}});
        batch.append({QStringLiteral("ALTER TABLE job ADD COLUMN parentId TEXT"), {}});
        batch.append({QStringLiteral("UPDATE job SET isChildJob = ? WHERE isChildJob IS NULL"),
                      {QStringLiteral("false")}});
    }
    if (v < 4) {
        batch.append({QStringLiteral("ALTER TABLE job ADD COLUMN connectionName TEXT"), {}});
        batch.append(
            {QStringLiteral("UPDATE job SET connectionName = ? WHERE connectionName IS NULL"),
             {connectionName}});
    }
    // LOWER makes the match ignore case. Files below version 4 have just been given the new name
    // by the step before, so nothing is left to change in them.
    if (v < 5) {
        batch.append({QStringLiteral("UPDATE job SET connectionName = ? "
                                     "WHERE LOWER(connectionName) = ?"),
                      {connectionName, QStringLiteral("internal rclone")}});
    }
    if (v < 6) {
        // The default makes existing runs read 0 at once, so no UPDATE is needed; failureDetails
        // stays NULL for them.
        batch.append({QStringLiteral("ALTER TABLE history ADD COLUMN executionType INTEGER "
                                     "DEFAULT 0"),
                      {}});
        batch.append({QStringLiteral("ALTER TABLE history ADD COLUMN failureDetails TEXT"), {}});
    }
    if (v < 7)
        batch.append({mountsTable(), {}});
    if (v < 8) {
        // This form already has speed and isCancelJob, which is why those steps below look for the
        // column before adding it.
        batch.append({jobGroupInfoTableV11(), {}});
        batch.append({transferredItemTable(), {}});
    }
    // Version 8 alone needs this: the table for files below 8 is created above with bytes in it,
    // and adding the column twice would be an error.
    if (v == 8 && newVersion > 8) {
        batch.append(
            {QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN bytes INTEGER DEFAULT 0"), {}});
    }
    // Has to run before the column checks, because they look at the real table, which may be
    // created by this very batch.
    execAll(db, batch);

    if (v < 10) {
        if (columnExists(db, QStringLiteral("speed"))) {
            appLogDebug(
                QStringLiteral("database onUpgrade: JobGroupInfo.speed already exists, skip"));
        } else {
            DbStatement::exec(
                db, QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN speed REAL DEFAULT 0.0"));
            appLogDebug(QStringLiteral("database onUpgrade: Added JobGroupInfo.speed"));
        }
    }
    if (v < 11) {
        if (columnExists(db, QStringLiteral("isCancelJob"))) {
            appLogDebug(QStringLiteral(
                "database onUpgrade: JobGroupInfo.isCancelJob already exists, skip"));
        } else {
            DbStatement::exec(db, QStringLiteral("ALTER TABLE JobGroupInfo ADD COLUMN isCancelJob "
                                                 "INTEGER DEFAULT 0"));
            appLogDebug(QStringLiteral("database onUpgrade: Added JobGroupInfo.isCancelJob"));
        }
    }
    // Comes after the steps for bytes, speed and isCancelJob, since the rebuild selects all three
    // and would fail on a table without them.
    if (v < 12)
        rebuildJobGroupInfo(db);
    // The history's added columns, which no rebuild makes.
    for (const QString &statement : addedHistoryColumns()) {
        static const QRegularExpression columnName(QStringLiteral("ADD COLUMN (\\w+)"));
        if (!columnExistsIn(db, QStringLiteral("history"), columnName.match(statement).captured(1)))
            DbStatement::exec(db, statement);
    }
    appLogDebug(QStringLiteral("database onUpgrade: Upgrade process completed."));
}

} // namespace DatabaseSchema
