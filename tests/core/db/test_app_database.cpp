/*
 * Exercises the program's SQLite file through its whole life: creation, upgrade from each older
 * schema version, mending of lost parts, setting aside of files that cannot be used, closing, and
 * sharing with other connections and processes. Each test starts from an empty Documents folder,
 * often builds a fixture with RawFile on its own connection, and then lets the first database call
 * open it. Results are read back three ways: through the record classes, through SQL on the
 * database thread, and from the log messages the open left behind. The schema texts below serve
 * both as fixtures and as expected values, so a change to a stored statement has to be made here
 * too.
 */
#include "core/base/app_log.h"
#include "core/db/app_database.h"
#include "core/db/database_error.h"
#include "core/db/database_schema.h"
#include "core/db/db_job_group_info.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "support/isolated_environment.h"

#include "db_test_helpers.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTimer>

using namespace dbtest;

namespace {

// The creation statements exactly as a new file must store them.
const QString kJob = QStringLiteral("  CREATE TABLE job (\n"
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
// The text without the two deletion counts. A new file gains those by a later ALTER TABLE, so
// historyStoredForm() adds them before comparing.
const QString kHistory = QStringLiteral("  CREATE TABLE history (\n"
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
// SQLite keeps the text of a CREATE statement with its remarks and line breaks, and the tests
// compare it exactly. Even the wording of the SQL remark matters here. The same text builds the
// mounts table of the version 7 to 11 fixtures.
const QString kMounts =
    QStringLiteral("CREATE TABLE mounts (\n"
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
// The groups table is put together from pieces because its two forms differ just in how a row is
// kept unique; the head and the body are common to both.
const QString kGroupHead =
    QStringLiteral("CREATE TABLE JobGroupInfo (\n"
                   "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
                   "    sessionId TEXT NOT NULL, -- Unique session identifier\n");
const QString kGroupBody =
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
                   "    isCancelJob INTEGER DEFAULT 0, -- Boolean (0 or 1)\n");
// The form of version 11, from which the forms of versions 8 to 10 are cut. The group name alone
// is unique here, so a second session could not store its own job/1.
const QString kGroupV11 = kGroupHead +
                          QStringLiteral("    jobGroupIdString TEXT UNIQUE NOT NULL, -- The string "
                                         "identifier like \"job/12345\"\n") +
                          kGroupBody +
                          QStringLiteral("    visible INTEGER DEFAULT 1 -- Boolean (0 or 1)\n"
                                         ");\n");
// Uniqueness now spans session, name and start time, so that job/7 of session s1 and job/7 of
// session s2 can both be stored. SQLite cannot change such a constraint in place, which is why the
// upgrade has to rebuild the table.
const QString kGroupCurrent =
    kGroupHead +
    QStringLiteral(
        "    jobGroupIdString TEXT NOT NULL, -- The string identifier like \"job/12345\"\n") +
    kGroupBody +
    QStringLiteral("    visible INTEGER DEFAULT 1, -- Boolean (0 or 1)\n"
                   "    UNIQUE (sessionId, jobGroupIdString, startTime) -- One row per run\n"
                   ");\n");
// As SQLite keeps it once the reason column is added behind the last column (new files too).
QString groupStoredForm(const QString &statement) {
    // Drops what stands before CREATE; the next line drops the semicolon and line break after the
    // last bracket.
    QString form = statement.mid(statement.indexOf(QStringLiteral("CREATE")));
    form = form.left(form.lastIndexOf(QLatin1Char(')')) + 1);
    // The added columns land between the last column and the table constraint, so the remark and
    // the UNIQUE line follow them. The searched text includes the comma that only the current form
    // has after this column; on the version 11 form nothing would be replaced.
    return form.replace(
        QStringLiteral("visible INTEGER DEFAULT 1,"),
        QStringLiteral(
            "visible INTEGER DEFAULT 1, lastError TEXT, deletes INTEGER, deletedDirs INTEGER,"));
}
// The first line is an SQL remark ahead of CREATE, which SQLite does not store; storedForm() cuts
// it off. The cascade in the last clause works only on connections that have foreign keys switched
// on.
const QString kTransferred = QStringLiteral(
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

// What SQLite keeps of a statement: from "CREATE" to the last ")".
QString storedForm(const QString &statement) {
    // For a text with two leading blanks start is 2, and the length is the last bracket's position
    // minus 2 plus 1, so that the bracket itself is kept.
    const qsizetype start = statement.indexOf(QStringLiteral("CREATE"));
    return statement.mid(start, statement.lastIndexOf(QLatin1Char(')')) - start + 1);
}

// The history table as SQLite keeps it once the deletion counts are added behind its last column.
QString historyStoredForm() {
    QString form = storedForm(kHistory);
    // The last character is the closing bracket, so inserting at size minus one puts the new
    // columns just inside it.
    return form.insert(form.size() - 1,
                       QStringLiteral(", numDeletes INTEGER, numDeletedDirs INTEGER"));
}

// Cuts whole column lines out of a creation statement to get an earlier form of the table. The
// four blanks in front and the one behind make the name match as a whole: "bytes" does not hit the
// totalBytes line. Each named column must be present and must not be the last one, or the line
// before it would end in a stray comma.
QString withoutLines(QString statement, const QStringList &columns) {
    for (const QString &column : columns) {
        const qsizetype at = statement.indexOf(QStringLiteral("    ") + column + QLatin1Char(' '));
        Q_ASSERT(at >= 0);
        // The length runs from the indent up to and including the line break, so no empty line
        // stays behind.
        statement.remove(at, statement.indexOf(QLatin1Char('\n'), at) - at + 1);
    }
    return statement;
}

// The tables a file of an older schema version held, as its upgrade steps imply.
QStringList olderSchema(int version, bool group9HasSpeed) {
    // Columns are appended in the order the versions brought them in. The upgrade test compares
    // column order as well, and ALTER TABLE can add a column only at the end, so this order has to
    // match that of a new file.
    QStringList job{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                    QStringLiteral("title TEXT"),
                    QStringLiteral("type INTEGER"),
                    QStringLiteral("lastUpdated TEXT"),
                    QStringLiteral("lastExecution TEXT"),
                    QStringLiteral("created TEXT"),
                    QStringLiteral("srcRemote TEXT"),
                    QStringLiteral("srcPath TEXT"),
                    QStringLiteral("dstRemote TEXT"),
                    QStringLiteral("dstPath TEXT"),
                    QStringLiteral("configJson TEXT")};
    if (version >= 2)
        job << QStringLiteral("anotherAddTargetList TEXT");
    if (version >= 3)
        job << QStringLiteral("isChildJob TEXT") << QStringLiteral("parentId TEXT");
    if (version >= 4)
        job << QStringLiteral("connectionName TEXT");
    QStringList history{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT"),
                        QStringLiteral("jobId INTEGER"),
                        QStringLiteral("startTime TEXT"),
                        QStringLiteral("elapsedTime INTEGER"),
                        QStringLiteral("status TEXT"),
                        QStringLiteral("numFiles INTEGER"),
                        QStringLiteral("numBytes INTEGER")};
    if (version >= 6)
        history << QStringLiteral("executionType INTEGER") << QStringLiteral("failureDetails TEXT");
    QStringList statements{QStringLiteral("CREATE TABLE job (\n    ") +
                               job.join(QStringLiteral(",\n    ")) + ")",
                           QStringLiteral("CREATE TABLE history (\n    ") +
                               history.join(QStringLiteral(",\n    ")) + ")"};
    if (version >= 7)
        statements << kMounts;
    // Version 8 brought in the two group tables. Its form lacks three columns; version 9 has
    // bytes, version 10 also has speed, and version 11 is complete. Version 9 files come in two
    // shapes, with and without speed, and group9HasSpeed picks one of them; for other versions the
    // flag has no effect.
    if (version >= 8) {
        if (version == 8)
            statements << withoutLines(kGroupV11, {"bytes", "speed", "isCancelJob"});
        else if (version == 9)
            statements << withoutLines(kGroupV11, group9HasSpeed
                                                      ? QStringList{"isCancelJob"}
                                                      : QStringList{"speed", "isCancelJob"});
        else if (version == 10)
            statements << withoutLines(kGroupV11, {"isCancelJob"});
        else
            statements << kGroupV11;
        statements << kTransferred;
    }
    return statements;
}

QStringList columnNames(const QString &table) {
    return column(QStringLiteral("SELECT name FROM pragma_table_info(?)"), {table});
}

QStringList logMessages() {
    QStringList messages;
    for (const AppLogEntry &entry : AppLogger::instance()->entries())
        messages.append(entry.message);
    return messages;
}

int failedIndexCount() {
    return scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                 "name = 'TransferredItem_failed'"))
        .toInt();
}

// Looks for a part of a message, since many of them carry a path or a version that the caller does
// not want to spell out.
bool logHas(const QString &text) {
    for (const QString &message : logMessages()) {
        if (message.contains(text))
            return true;
    }
    return false;
}

Job titled(const QString &title) {
    Job job;
    job.title = title;
    return job;
}

// A null title becomes an empty string, so a row without a title still shows up in the list and in
// its length.
QStringList titles(const QList<Job> &jobs) {
    QStringList list;
    for (const Job &job : jobs)
        list.append(job.title.valueOr(QString()));
    return list;
}

// The pattern needs a second dot before "db", so the live file nimbara.db is not counted, and
// neither are write-ahead files lying beside a backup, as those end in -wal or -shm. Sorted by
// name.
QStringList backups() {
    return QDir(documentsDir())
        .entryList({QStringLiteral("nimbara.*.db")}, QDir::Files, QDir::Name);
}

} // namespace

class TestAppDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before each test function and also before each data row. The AppDatabase
    // object itself lives on for the whole process, so the reset closes its connection and removes
    // the files. The log is emptied last, so that messages from the reset are not mistaken for
    // those of the test.
    void init() {
        resetDatabase();
        AppLogger::instance()->clear();
    }

    void newFileHasTheTablesAsWritten() {
        AppDatabase *db = QCoro::waitFor(database());
        QVERIFY(db->isOpen());
        QCOMPARE(db->path(), dbPath());
        QVERIFY(QFile::exists(dbPath()));

        // Ordered by rowid, which gives the order of creation. The names SQLite reserves for
        // itself, such as the sequence table behind AUTOINCREMENT, are filtered out.
        QCOMPARE(column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                       "name NOT LIKE 'sqlite_%' ORDER BY rowid")),
                 (QStringList{"job", "history", "mounts", "JobGroupInfo", "TransferredItem"}));
        // A null statement marks the two tables whose stored text differs from the written one
        // because columns are added after creation; the loop takes their expected text from the
        // helper functions.
        const QList<QPair<QString, QString>> expected{{"job", kJob},
                                                      {"history", QString()},
                                                      {"mounts", kMounts},
                                                      {"JobGroupInfo", QString()},
                                                      {"TransferredItem", kTransferred}};
        for (const auto &[table, statement] : expected) {
            QCOMPARE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table})
                         .toString(),
                     statement.isNull()
                         ? (table == QLatin1String("history") ? historyStoredForm()
                                                              : groupStoredForm(kGroupCurrent))
                         : storedForm(statement));
        }
        QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QCOMPARE(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        // The timeout is what lets a second window wait for a write lock instead of failing at
        // once; the lock tests further down build on it.
        QVERIFY(scalar(QStringLiteral("PRAGMA busy_timeout")).toInt() >= 5000);

        const QStringList log = logMessages();
        QVERIFY(log.contains(QStringLiteral(">> Database storage path: ") + documentsDir()));
        QVERIFY(log.contains(QStringLiteral("Database file path: ") + dbPath()));
        QVERIFY(log.contains(QStringLiteral("database onConfigure: Foreign keys enabled.")));
        QVERIFY(log.contains(QStringLiteral("database onCreate: Creating tables for version 12")));
        QVERIFY(log.contains(QStringLiteral("database onCreate: Tables created successfully.")));
        // Creating a file is ordinary work: one entry above debug level would mean the open
        // reported trouble.
        for (const AppLogEntry &entry : AppLogger::instance()->entries())
            QCOMPARE(entry.level, QStringLiteral("debug"));

        // Reopening a current file changes nothing.
        QCoro::waitFor(db->close());
        // Emptied between the two opens, since the messages of the creation would otherwise make
        // the checks below fail.
        AppLogger::instance()->clear();
        QCoro::waitFor(database());
        QVERIFY(!logHas(QStringLiteral("onCreate")));
        QVERIFY(!logHas(QStringLiteral("onUpgrade")));
    }

    // Both calls are made before either is waited for, so the second can arrive while the first
    // open is still under way. Both must end up with the same object, and the message that ends a
    // creation must appear exactly once.
    void overlappingFirstUsesShareOneOpen() {
        auto first = database();
        auto second = database();
        AppDatabase *a = QCoro::waitFor(std::move(first));
        AppDatabase *b = QCoro::waitFor(std::move(second));
        QCOMPARE(a, b);
        QCOMPARE(
            logMessages().count(QStringLiteral("database onCreate: Tables created successfully.")),
            1);
    }

    // Failures are awaited with wait() and onDatabase(), which throw them again here;
    // QCoro::waitFor would hang on a task that throws. The dropped table does no harm to later
    // tests, as init() removes the file.
    void failuresReachTheCaller() {
        QCoro::waitFor(database());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, onDatabase([](QSqlDatabase &c) {
                                     DbStatement::exec(c, QStringLiteral("SELECT * FROM nowhere"));
                                 }));
        onDatabase([](QSqlDatabase &c) { DbStatement::exec(c, QStringLiteral("DROP TABLE job")); });
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(Job::getAll()));
        // The handle stays usable after a failed statement.
        QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(1)).size(), 0);
    }

    void aFailedOpenIsTriedAgain() {
        // Documents cannot be made: the open fails, nothing is cached, the next use opens.
        const QByteArray home = qgetenv("HOME");
        // The configuration folder is switched along with HOME, because the user's directory
        // settings stored there can place Documents somewhere else.
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        const QString blocked = QDir(nimbara::test::testHome()).filePath(QStringLiteral("blocked"));
        QDir().mkpath(blocked);
        // A plain file takes the name the folder would need, so the folder cannot be created
        // whatever rights the test runs with.
        QFile file(blocked + QStringLiteral("/Documents"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("HOME", QFile::encodeName(blocked));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocked + QStringLiteral("/config")));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(Job::getAll()));
        QVERIFY(!AppDatabase::instance()->isOpen());
        // Restored before the next use, which has to work out the path afresh: path() must then
        // name the normal file and not the blocked one.
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
        QCOMPARE(AppDatabase::instance()->path(), dbPath());
    }

    // Work queued on both sides of a close is answered in order: what came before runs on the
    // old file; what comes after opens the file again, after whatever the close did while no
    // connection was open, and also when that step failed.
    void workAroundACloseIsAnswered_data() {
        // Both inserts are done before the close in each row, so two jobs are expected wherever
        // the file survives. The count is 0 where the step removed the files and the last read
        // opened a new one.
        QTest::addColumn<bool>("removeFiles");
        QTest::addColumn<bool>("stepFails");
        QTest::addColumn<int>("jobsAfter");
        QTest::newRow("close") << false << false << 2;
        QTest::newRow("close and remove the files") << true << false << 0;
        QTest::newRow("close whose step fails") << false << true << 2;
    }

    void workAroundACloseIsAnswered() {
        QFETCH(bool, removeFiles);
        QFETCH(bool, stepFails);
        QFETCH(int, jobsAfter);
        QVERIFY(wait(Job::insert(titled(QStringLiteral("first")))) > 0);
        AppDatabase *db = AppDatabase::instance();
        // The thread is held until everything below is queued.
        QSemaphore gate;
        // This work blocks the database thread on the semaphore, so the insert, the close and the
        // read pile up behind it in a known order. Without it the insert might have finished
        // before the close was even asked for.
        auto held = db->run([&gate](QSqlDatabase &) { gate.acquire(); });
        auto before = Job::insert(titled(QStringLiteral("queued before the close")));
        QStringList removed;
        // The step runs on the database thread and writes into a local variable, so the close has
        // to be awaited before this function ends. The folder is captured by value, worked out on
        // the test's thread.
        auto closing = db->close([folder = documentsDir(), removeFiles, stepFails, &removed] {
            if (stepFails)
                throw DatabaseError(QStringLiteral("the step failed"));
            if (!removeFiles)
                return;
            QDir dir(folder);
            for (const QString &name : dir.entryList({QStringLiteral("nimbara*")}, QDir::Files))
                if (dir.remove(name))
                    removed.append(name);
        });
        auto after = Job::getAll();
        // Released once the read is queued as well; from here on the four pieces of work run one
        // after another.
        gate.release();
        wait(std::move(held));
        QVERIFY(wait(std::move(before)) > 0);
        if (stepFails)
            QVERIFY_THROWS_EXCEPTION(DatabaseError, wait(std::move(closing)));
        else
            wait(std::move(closing));
        // The read was queued behind the close, so it finds no connection and has to open one. In
        // the failing row this also shows that an exception in the step does not stop the queue.
        QCOMPARE(wait(std::move(after)).size(), jobsAfter);
        // The step ran with no connection on the file: its write-ahead log was already folded
        // back and gone.
        if (removeFiles)
            QCOMPARE(removed, QStringList{QStringLiteral("nimbara.db")});
        QVERIFY(db->isOpen());
    }

    // Another window moving the file aside, or the user deleting it, while this process has it
    // open: later writes go to the file at the path, not into one nobody reads again.
    void fileTakenAwayWhileOpen_data() {
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("moved aside") << true;
        QTest::newRow("deleted") << false;
    }

    // The file is taken away behind the program's back while its connection stays open. On Linux
    // that connection could go on writing to the renamed or deleted file without an error, so the
    // program has to notice the change by itself before the second insert.
    void fileTakenAwayWhileOpen() {
        QFETCH(bool, movedAside);
        QVERIFY(wait(Job::insert(titled(QStringLiteral("before")))) > 0);
        const QString backup = QDir(documentsDir()).filePath(QStringLiteral("nimbara.aside.db"));
        // The write-ahead file and the shared-memory file go along with the main one. The first
        // row may still sit in the log alone, and the backup would lack it if the log stayed
        // behind.
        for (const QString suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (!QFile::exists(dbPath() + suffix))
                continue;
            QVERIFY(movedAside ? QFile::rename(dbPath() + suffix, backup + suffix)
                               : QFile::remove(dbPath() + suffix));
        }
        QVERIFY(wait(Job::insert(titled(QStringLiteral("after")))) > 0);
        QCOMPARE(titles(wait(Job::getAll())), QStringList{QStringLiteral("after")});
        QVERIFY(logHas(QStringLiteral("was moved or removed while open; it is opened again")));
        // Closed first, so that the log is folded back and the check below reads what is in the
        // file at the path.
        wait(AppDatabase::instance()->close());
        {
            RawFile file(dbPath());
            QCOMPARE(file.scalar(QStringLiteral("SELECT group_concat(title) FROM job")).toString(),
                     QStringLiteral("after"));
        }
        if (movedAside) {
            // The log was renamed to match, so SQLite finds it beside the backup and the row
            // written before the move can be read.
            RawFile file(backup);
            QCOMPARE(file.scalar(QStringLiteral("SELECT group_concat(title) FROM job")).toString(),
                     QStringLiteral("before"));
        }
    }

    // The close at the end of the program: a write started just before it is in the file,
    // folded back from the write-ahead log, also when it is the first use of the database; work
    // that comes later opens the file again and is answered.
    void closeAtExitKeepsTheLastWrite_data() {
        QTest::addColumn<bool>("openBefore");
        QTest::newRow("open") << true;
        QTest::newRow("first use") << false;
    }

    // The order is the point: the insert is started but not awaited, then closeAtExit() is called,
    // and the file is examined before this thread takes the insert's result. The row must
    // therefore be on disk without any help from the caller.
    void closeAtExitKeepsTheLastWrite() {
        QFETCH(bool, openBefore);
        if (openBefore)
            QCoro::waitFor(database());
        // Guards the set-up: in the second row nothing has opened the database yet, so the insert
        // itself has to cause the open.
        QVERIFY(AppDatabase::instance()->isOpen() == openBefore);
        auto writing = Job::insert(titled(QStringLiteral("last")));
        AppDatabase::closeAtExit();
        QVERIFY(!AppDatabase::instance()->isOpen());
        // A clean close by the last connection folds the log into the main file and deletes it, so
        // a leftover -wal file would mean that a connection is still open or was dropped.
        QVERIFY(!QFile::exists(dbPath() + QStringLiteral("-wal")));
        {
            RawFile file(dbPath());
            QCOMPARE(file.scalar(QStringLiteral("SELECT group_concat(title) FROM job")).toString(),
                     QStringLiteral("last"));
        }
        // The waiting task still gets its answer after the close. The read that follows opens the
        // file again, as the last check confirms.
        QVERIFY(wait(std::move(writing)) > 0);
        QCOMPARE(titles(wait(Job::getAll())), QStringList{QStringLiteral("last")});
        QVERIFY(AppDatabase::instance()->isOpen());
    }

    // Twelve rows: versions 1 to 11 in their usual shape, and version 9 once more with the speed
    // column already in place.
    void olderVersionsAreUpgraded_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("group9HasSpeed");
        for (int v = 1; v <= 11; ++v)
            QTest::addRow("v%d", v) << v << false;
        QTest::addRow("v9 with speed") << 9 << true;
    }

    void olderVersionsAreUpgraded() {
        QFETCH(int, version);
        QFETCH(bool, group9HasSpeed);
        {
            // In a block of its own, so that the fixture's connection is closed before the program
            // opens the file.
            RawFile raw(dbPath());
            for (const QString &statement : olderSchema(version, group9HasSpeed))
                raw.exec(statement);
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(version));
            for (const char *title : {"a", "b", "c"})
                raw.exec(QStringLiteral("INSERT INTO job (title) VALUES (?)"), {title});
            if (version >= 2) {
                // The three jobs differ on purpose: a keeps its nulls, b carries the older
                // spelling of the connection name and is a child job, c has values an upgrade must
                // leave alone. The checks further down look at them by position, a first.
                raw.exec(QStringLiteral("UPDATE job SET anotherAddTargetList = ? WHERE title = ?"),
                         {"[7]", "c"});
            }
            if (version >= 3)
                raw.exec(QStringLiteral("UPDATE job SET isChildJob = ? WHERE title = ?"),
                         {"true", "b"});
            if (version >= 4) {
                raw.exec(QStringLiteral("UPDATE job SET connectionName = ? WHERE title = ?"),
                         {"Internal RCLONE", "b"});
                raw.exec(QStringLiteral("UPDATE job SET connectionName = ? WHERE title = ?"),
                         {"My Server", "c"});
            }
            raw.exec(
                QStringLiteral("INSERT INTO history (jobId, startTime, status) VALUES (?, ?, ?)"),
                {1, "2024-01-01T10:00:00.000", "completed"});
            if (version >= 7) {
                raw.exec(
                    QStringLiteral("INSERT INTO mounts (remoteName, mountPoint) VALUES (?, ?)"),
                    {"gdrive", "/mnt/g"});
            }
            if (version >= 8) {
                // Group 9 is inserted and deleted again, so the table's id counter stands at 9
                // while its highest row is 7. The insert near the end of the test uses this to see
                // whether the counter survived.
                for (int id : {7, 9}) {
                    raw.exec(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, "
                                            "jobGroupIdString, jobGroupType, startTime) VALUES "
                                            "(?, ?, ?, ?, ?)"),
                             {id, "s1", QStringLiteral("job/%1").arg(id), "Copy",
                              "2024-01-01T10:00:00.000"});
                }
                raw.exec(QStringLiteral("DELETE FROM JobGroupInfo WHERE id = 9"));
                for (const char *name : {"one.txt", "two.txt"}) {
                    raw.exec(QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, name) "
                                            "VALUES (?, ?)"),
                             {7, name});
                }
            }
        }

        QCoro::waitFor(database());
        QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        // An upgrade works on the file in place; a backup here would mean that it failed and an
        // empty file took over.
        QVERIFY(backups().isEmpty());
        QVERIFY(logHas(
            QStringLiteral("database onUpgrade: Upgrading from version %1 to 12").arg(version)));
        QVERIFY(logHas(QStringLiteral("database onUpgrade: Upgrade process completed.")));

        // The same columns, in the same order, as a new file.
        QCOMPARE(columnNames("job"),
                 (QStringList{"id", "title", "type", "lastUpdated", "lastExecution", "created",
                              "srcRemote", "srcPath", "dstRemote", "dstPath", "configJson",
                              "anotherAddTargetList", "isChildJob", "parentId", "connectionName"}));
        QCOMPARE(columnNames("history"),
                 (QStringList{"id", "jobId", "startTime", "elapsedTime", "status", "numFiles",
                              "numBytes", "executionType", "failureDetails", "numDeletes",
                              "numDeletedDirs"}));
        QCOMPARE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'mounts'"))
                     .toString(),
                 storedForm(kMounts));
        // The whole stored text is compared, not just the columns, because an upgraded file must
        // also carry the new uniqueness rule. For versions 8 to 11 that means the table was
        // rebuilt.
        QCOMPARE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'JobGroupInfo'"))
                     .toString(),
                 groupStoredForm(kGroupCurrent));
        QCOMPARE(
            scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'TransferredItem'"))
                .toString(),
            storedForm(kTransferred));

        const QList<Job> jobs = QCoro::waitFor(Job::getAll());
        QCOMPARE(jobs.size(), 3);
        // Makes a null visible as text, so a field the upgrade left null can be told from one it
        // filled with an empty string.
        const auto text = [](const DbField<QString> &f) {
            return f.hasValue() ? *f.value() : QStringLiteral("<null>");
        };
        const QString embedded = QStringLiteral("Embedded Rclone");
        // The step that adds the column fills it for rows already there, so below version 4 all
        // three jobs read the same. From version 4 on the column existed and the null of job a is
        // kept.
        QCOMPARE(text(jobs[0].connectionName), version < 4 ? embedded : QStringLiteral("<null>"));
        // The limit is one version higher here: a version 4 file already holds "Internal RCLONE",
        // and the step to version 5 renames it. In a file of version 5 or later the same text is
        // left as it is.
        QCOMPARE(text(jobs[1].connectionName),
                 version < 5 ? embedded : QStringLiteral("Internal RCLONE"));
        QCOMPARE(text(jobs[2].connectionName),
                 version < 4 ? embedded : QStringLiteral("My Server"));
        // The same pattern as above: a step that adds a column gives old rows a value, while a
        // null in a column that already existed stays null.
        QCOMPARE(text(jobs[0].anotherAddTargetList),
                 version < 2 ? QStringLiteral("[]") : QStringLiteral("<null>"));
        QCOMPARE(text(jobs[2].anotherAddTargetList),
                 version < 2 ? QStringLiteral("[]") : QStringLiteral("[7]"));
        QCOMPARE(text(jobs[0].isChildJob),
                 version < 3 ? QStringLiteral("false") : QStringLiteral("<null>"));
        QCOMPARE(text(jobs[1].isChildJob),
                 version < 3 ? QStringLiteral("false") : QStringLiteral("true"));

        const History run = QCoro::waitFor(History::getLatestHistoryOfJob(1));
        QCOMPARE(run.status.value(), std::optional<QString>(QStringLiteral("completed")));
        // Runs recorded before the column existed are given type 0 by the upgrade. From version 6
        // on the fixture leaves the field null, so there is nothing to compare.
        if (version < 6)
            QCOMPARE(run.executionType.value(), std::optional<qint64>(0));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM mounts")).toInt(),
                 version >= 7 ? 1 : 0);

        // Below version 8 the upgrade creates the group table itself, from a statement that
        // already has speed, so the later step finds the column there. A version 8 file lacks it,
        // and a version 9 file depends on the row.
        const bool hadSpeed = version < 8 || (version == 9 && group9HasSpeed);
        // Exactly one of the two messages must appear. Adding a column twice is an error in
        // SQLite, so the step has to look before it adds.
        if (version < 10) {
            QCOMPARE(logHas(QStringLiteral(
                         "database onUpgrade: JobGroupInfo.speed already exists, skip")),
                     hadSpeed);
            QCOMPARE(logHas(QStringLiteral("database onUpgrade: Added JobGroupInfo.speed")),
                     !hadSpeed);
        }
        // The same check for isCancelJob. Fixtures of versions 8 to 10 lack the column and get it
        // added; below 8 it comes with the newly created table.
        if (version < 11) {
            QCOMPARE(logHas(QStringLiteral(
                         "database onUpgrade: JobGroupInfo.isCancelJob already exists, skip")),
                     version < 8);
            QCOMPARE(logHas(QStringLiteral("database onUpgrade: Added JobGroupInfo.isCancelJob")),
                     version >= 8);
        }
        // From version 10 on the speed step must not run at all, so neither of its messages may be
        // in the log.
        QVERIFY(!logHas(QStringLiteral("JobGroupInfo.speed")) || version < 10);

        if (version >= 8) {
            // Stored groups and their files survive the table's rebuild; deleted ids stay used.
            const QList<DbJobGroupInfo> groups = QCoro::waitFor(DbJobGroupInfo::getAll());
            QCOMPARE(groups.size(), 1);
            QCOMPARE(groups[0].id.value(), std::optional<qint64>(7));
            // The fixture never set bytes, so 0 comes from the column's default: at the insert for
            // versions 9 to 11, and when the column is added for version 8.
            QCOMPARE(groups[0].bytes.value(), std::optional<qint64>(0));
            QCOMPARE(groups[0].isCancelJob.value(), std::optional<bool>(false));
            QCOMPARE(QCoro::waitFor(groups[0].getTransferredItems()).size(), 2);
            DbJobGroupInfo next;
            // The name job/7 is taken by session s1 already. With the uniqueness rule of version
            // 11 this insert would fail.
            next.sessionId = QStringLiteral("s2");
            next.jobGroupIdString = QStringLiteral("job/7");
            next.startTime = QStringLiteral("2024-02-01T10:00:00.000");
            // The next id is 10, one past the deleted group 9. A rebuild that copied the rows but
            // not the counter would hand out 8.
            QCOMPARE(QCoro::waitFor(DbJobGroupInfo::insert(next)), 10);
        } else {
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JobGroupInfo")).toInt(), 0);
        }
        QCOMPARE(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        // Lists rows whose parent is missing. It must be empty, because dropping the old groups
        // table during the rebuild could cut the files loose or delete them with it.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM pragma_foreign_key_check")).toInt(),
                 0);
        QCOMPARE(failedIndexCount(), 1);
    }

    // A file of the current version made before the index of failed files and the groups' reason
    // column existed gains both when opened, its rows untouched; a new file has them from the
    // start.
    void currentFileWithoutTheFailedIndexGainsIt() {
        // First a new file, to show that it has the index from the start; then the file is removed
        // and an older one is built by hand.
        QCoro::waitFor(database());
        QCOMPARE(failedIndexCount(), 1);
        resetDatabase();
        {
            RawFile raw(dbPath());
            for (const QString &statement : DatabaseSchema::creationStatements()) {
                // Leaving out the index statement and those that add columns gives the tables as
                // they were before either existed, while the version number below is already the
                // current one.
                if (!statement.contains(QStringLiteral("TransferredItem_failed")) &&
                    !statement.contains(QStringLiteral("ADD COLUMN")))
                    raw.exec(statement);
            }
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
            raw.exec(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, "
                                    "startTime) VALUES (4, 's', 'job/1', '2024-01-01T00:00:00')"));
            // One file with an error text, one with an empty text and one with null. Only the
            // first counts as failed, so the expected number is 1.
            raw.exec(QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, name, error) "
                                    "VALUES (4, 'a', 'denied'), (4, 'b', ''), (4, 'c', NULL)"));
        }
        const QList<StoredTransferGroup> stored =
            QCoro::waitFor(DbJobGroupInfo::getAllWithFileCounts());
        QCOMPARE(failedIndexCount(), 1);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].hasFiles);
        QCOMPARE(stored[0].failedFiles, qint64(1));
        QVERIFY(stored[0].group.lastError.isNull());
        // The version number did not change, so the additions must be made outside the upgrade
        // steps; otherwise this file would never get them.
        QVERIFY(!logHas(QStringLiteral("onUpgrade")));
        QCOMPARE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'JobGroupInfo'"))
                     .toString(),
                 groupStoredForm(kGroupCurrent));
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JobGroupInfo")).toInt(), 1);
    }

    // The fixture's version 13 is one above the known one. Its table has a column this program
    // does not know, so the program must neither read nor alter it: the file is renamed and an
    // empty one takes its place.
    void newerVersionIsKeptAside() {
        {
            RawFile raw(dbPath());
            raw.exec(QStringLiteral(
                "CREATE TABLE job (id INTEGER PRIMARY KEY, title TEXT, extra TEXT)"));
            raw.exec(QStringLiteral("INSERT INTO job (title) VALUES (?)"), {"from the future"});
            raw.exec(QStringLiteral("PRAGMA user_version = 13"));
        }
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
        QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);

        const QStringList kept = backups();
        QCOMPARE(kept.size(), 1);
        // The name starts with the version found, which tells a user which file to put back after
        // updating the program.
        QVERIFY(kept[0].startsWith(QStringLiteral("nimbara.v13-newer-")));
        const QString backup = QDir(documentsDir()).filePath(kept[0]);
        {
            RawFile raw(backup);
            // Version and row are read from the renamed file to show that it was moved unchanged,
            // without being stamped with the current version.
            QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 13);
            QCOMPARE(raw.scalar(QStringLiteral("SELECT title FROM job")).toString(),
                     QStringLiteral("from the future"));
        }
        bool logged = false;
        for (const AppLogEntry &entry : AppLogger::instance()->entries()) {
            // The entry must name the full path of the backup as well as the version, and must be
            // a warning, since the file itself is intact.
            if (entry.message.contains(backup) && entry.message.contains(QStringLiteral("13")))
                logged = entry.level == QStringLiteral("warning");
        }
        QVERIFY(logged);
    }

    // Three ways for a file not to be a database: short text, random bytes that differ on each
    // run, and a page that starts like a real file but makes no sense further on.
    void unusableFileIsKeptAside_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("text") << QByteArray("my shopping list\nmilk\n");
        QByteArray noise(8192, '\0');
        for (char &c : noise)
            c = char(QRandomGenerator::global()->bounded(256));
        QTest::addRow("noise") << noise;
        // A valid header over a garbled schema page.
        QByteArray garbled = QByteArray("SQLite format 3") + '\0' + QByteArray(4096 - 16, 'x');
        // Bytes 16 and 17 hold the page size with the high byte first: 0x10 and 0x00 give 4096,
        // the length of the array. With this the header passes a first look and the trouble shows
        // up only when the page is read.
        garbled[16] = 0x10;
        garbled[17] = 0x00;
        QTest::addRow("garbled page") << garbled;
    }

    void unusableFileIsKeptAside() {
        QFETCH(QByteArray, content);
        QFile file(dbPath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
        QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        const QStringList kept = backups();
        QCOMPARE(kept.size(), 1);
        QFile backup(QDir(documentsDir()).filePath(kept[0]));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // Compared byte for byte: the failed attempt to open must not have written anything into
        // the file before it was set aside.
        QCOMPARE(backup.readAll(), content);
        bool logged = false;
        // Logged as an error here, where a file from a newer version is logged as a warning.
        for (const AppLogEntry &entry : AppLogger::instance()->entries())
            logged |= entry.level == QStringLiteral("error") && entry.message.contains(kept[0]);
        QVERIFY(logged);
    }

    void failedUpgradeIsKeptAside() {
        // A version 6 file that somehow already has a mounts table: the upgrade's creation of
        // mounts fails, the file is left as it was and kept under a backup name.
        {
            RawFile raw(dbPath());
            for (const QString &statement : olderSchema(6, false))
                raw.exec(statement);
            // This table has one column and is in the way of the step to version 7, whose CREATE
            // TABLE mounts fails on the existing name.
            raw.exec(QStringLiteral("CREATE TABLE mounts (id INTEGER PRIMARY KEY)"));
            raw.exec(QStringLiteral("INSERT INTO job (title, connectionName) VALUES (?, ?)"),
                     {"precious", "My Server"});
            raw.exec(QStringLiteral("PRAGMA user_version = 6"));
        }
        // The caller sees no error: the open goes on with a new, empty file, so the list of jobs
        // is empty though the backup still holds one.
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
        const QStringList kept = backups();
        QCOMPARE(kept.size(), 1);
        QVERIFY(kept[0].startsWith(QStringLiteral("nimbara.upgrade-failed-v6-")));
        {
            RawFile raw(QDir(documentsDir()).filePath(kept[0]));
            // Still 6, so the version number was rolled back together with the steps. The file can
            // be tried again by a later program.
            QCOMPARE(raw.scalar(QStringLiteral("PRAGMA user_version")).toInt(), 6);
            QCOMPARE(raw.scalar(QStringLiteral("SELECT title FROM job")).toString(),
                     QStringLiteral("precious"));
            // Rolled back as a whole: no column of a later version was added.
            QVERIFY(raw.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = "
                                              "'JobGroupInfo'"))
                        .toInt() == 0);
        }
        QVERIFY(logHas(QStringLiteral("could not be upgraded from schema version 6")));
    }

    // A file of the current version that lost tables or columns (dropped by hand or by another
    // tool) is mended at its open: what is missing is made with the creation statements, the
    // other tables keep their rows, the user is told what was made again, and a table made
    // again never hands out an id that old rows of another table still name.
    void lostPartsAreMadeAgain_data() {
        // Each row gives the statements that damage the file and the parts expected in the signal:
        // a table by its name, a lost column as table.column. The parts are listed in the order of
        // creation, not in the order of the damage.
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QStringList>("parts");
        QTest::addRow("job") << QStringList{"DROP TABLE job"} << QStringList{"job"};
        QTest::addRow("history") << QStringList{"DROP TABLE history"} << QStringList{"history"};
        QTest::addRow("mounts") << QStringList{"DROP TABLE mounts"} << QStringList{"mounts"};
        QTest::addRow("groups and their files")
            << QStringList{"DROP TABLE TransferredItem", "DROP TABLE JobGroupInfo"}
            << QStringList{"JobGroupInfo", "TransferredItem"};
        // The two file rows stay behind and still name group 5, which no longer exists. This is
        // the case in which a reused id would attach old files to a new group.
        QTest::addRow("groups without their files")
            << QStringList{"DROP TABLE JobGroupInfo"} << QStringList{"JobGroupInfo"};
        QTest::addRow("every table")
            << QStringList{"DROP TABLE job", "DROP TABLE history", "DROP TABLE mounts",
                           "DROP TABLE TransferredItem", "DROP TABLE JobGroupInfo"}
            << QStringList{"job", "history", "mounts", "JobGroupInfo", "TransferredItem"};
        QTest::addRow("a column") << QStringList{"ALTER TABLE history DROP COLUMN failureDetails"}
                                  << QStringList{"history.failureDetails"};
        QTest::addRow("a column with a default")
            << QStringList{"ALTER TABLE JobGroupInfo DROP COLUMN speed"}
            << QStringList{"JobGroupInfo.speed"};
    }

    void lostPartsAreMadeAgain() {
        QFETCH(QStringList, damage);
        QFETCH(QStringList, parts);
        // A new file's tables as the program writes them, to compare the remade ones with.
        QCoro::waitFor(database());
        // Reads from whichever file is open at the time of the call, so the same lambda serves the
        // untouched file and the mended one.
        const auto schemaOf = [](const QString &table) {
            return scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = ?"), {table})
                .toString();
        };
        QHash<QString, QString> fresh;
        const QStringList tables{"job", "history", "mounts", "JobGroupInfo", "TransferredItem"};
        for (const QString &table : tables)
            fresh.insert(table, schemaOf(table));
        // The new file has served its purpose as a model and is removed, so that the damaged one
        // can be built at the same path.
        resetDatabase();
        {
            RawFile raw(dbPath());
            for (const QString &statement : DatabaseSchema::creationStatements())
                raw.exec(statement);
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
            // The three jobs get ids 1 to 3, and both history rows name job 3. If the job table is
            // lost, these rows are the last trace of the ids already used.
            for (const char *title : {"one", "two", "three"})
                raw.exec(QStringLiteral("INSERT INTO job (title) VALUES (?)"), {title});
            raw.exec(QStringLiteral("INSERT INTO history (jobId, status) VALUES (3, 'ok'), "
                                    "(3, 'failed')"));
            raw.exec(QStringLiteral("INSERT INTO mounts (remoteName) VALUES ('left')"));
            // Group 5 is given its id by hand, and both files point to it; together with the jobs
            // these rows supply the numbers for the id checks at the end.
            raw.exec(QStringLiteral("INSERT INTO JobGroupInfo (id, sessionId, jobGroupIdString, "
                                    "startTime) VALUES (5, 's', 'job/1', '2024-01-01T00:00:00')"));
            raw.exec(QStringLiteral("INSERT INTO TransferredItem (jobGroupInfoId, name) VALUES "
                                    "(5, 'a'), (5, 'b')"));
            for (const QString &statement : damage)
                raw.exec(statement);
        }
        const QHash<QString, int> rowsBefore{
            {"job", 3}, {"history", 2}, {"mounts", 1}, {"JobGroupInfo", 1}, {"TransferredItem", 2}};

        // The spy is set up before the open, because the signal belongs to the open and would be
        // missed afterwards. The check then waits for it through the event loop.
        QSignalSpy told(AppDatabase::instance(), &AppDatabase::partsMadeAgain);
        QCoro::waitFor(database());
        QTRY_COMPARE(told.size(), 1);
        QCOMPARE(told.at(0).at(0).toString(), dbPath());
        QCOMPARE(told.at(0).at(1).toStringList(), parts);
        QVERIFY(backups().isEmpty());
        QVERIFY(logHas(QStringLiteral("had lost the")));

        for (const QString &table : tables) {
            const int rows = scalar(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
            // A table named in parts is new and empty. A lost column is listed as
            // history.failureDetails, which does not equal "history", so that table is expected to
            // have kept its two rows.
            QCOMPARE(rows, parts.contains(table) ? 0 : rowsBefore.value(table));
            if (parts.contains(table))
                QCOMPARE(schemaOf(table), fresh.value(table));
        }
        // The file works as a whole again: the same indexes and columns as a new file.
        QCOMPARE(failedIndexCount(), 1);
        // Nine columns from the creation statement plus the two deletion counts.
        QCOMPARE(column(QStringLiteral("SELECT name FROM pragma_table_info('history')")).size(),
                 11);
        QVERIFY(column(QStringLiteral("SELECT name FROM pragma_table_info('JobGroupInfo')"))
                    .contains(QStringLiteral("lastError")));

        // New rows get ids no old row of another table names.
        const qint64 job = wait(Job::insert(titled(QStringLiteral("after"))));
        // With the history rows still there, a new job must get an id above 3, or it would inherit
        // the runs of an old job. Where the history was lost too, nothing names the old ids and
        // the check does not apply.
        if (!parts.contains(QStringLiteral("history")))
            QVERIFY(job > 3);
        DbJobGroupInfo group;
        group.sessionId = QStringLiteral("t");
        group.jobGroupIdString = QStringLiteral("job/1");
        group.startTime = QStringLiteral("2024-02-01T00:00:00");
        // The optional would be empty if the group had been kept for later instead of stored;
        // value() then throws and the test fails.
        const qint64 groupId = wait(DbJobGroupInfo::saveFinishedGroup(group, {})).value();
        if (!parts.contains(QStringLiteral("TransferredItem")))
            QVERIFY(groupId > 5);
        group.id = groupId;
        // The new group was saved without files. Had it been given id 5 while the old file rows
        // were still there, this would return two.
        QCOMPARE(wait(group.getTransferredItems()).size(), 0);
    }

    // A column the statements require but that cannot be added to the table as it is (no
    // default for a required value) cannot be mended in place: the file is kept aside whole.
    void unmendableTableIsKeptAside() {
        {
            RawFile raw(dbPath());
            for (const QString &statement : DatabaseSchema::creationStatements()) {
                // Skips the table's own statement and also the ALTER TABLE statements for it, as
                // both contain this text; the table is made below with two columns.
                if (!statement.contains(QStringLiteral("TABLE JobGroupInfo")))
                    raw.exec(statement);
            }
            raw.exec(QStringLiteral("CREATE TABLE JobGroupInfo (id INTEGER PRIMARY KEY "
                                    "AUTOINCREMENT, sessionId TEXT NOT NULL)"));
            raw.exec(QStringLiteral("INSERT INTO job (title) VALUES ('kept')"));
            raw.exec(QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
        }
        QCOMPARE(QCoro::waitFor(Job::getAll()).size(), 0);
        const QStringList kept = backups();
        QCOMPARE(kept.size(), 1);
        // The prefix differs from that of a failed upgrade or a newer file, so the name alone
        // tells why the file was set aside.
        QVERIFY(kept[0].startsWith(QStringLiteral("nimbara.damaged-")));
        {
            RawFile raw(QDir(documentsDir()).filePath(kept[0]));
            QCOMPARE(raw.scalar(QStringLiteral("SELECT title FROM job")).toString(),
                     QStringLiteral("kept"));
        }
        // The log names the first column that could not be added: it is required and has no
        // default, and SQLite refuses to add such a column.
        QVERIFY(logHas(QStringLiteral("the column JobGroupInfo.jobGroupIdString is missing")));
    }

    // Another process holds the write lock past the busy timeout: each finished group is
    // answered as kept instead of lost, the user is told once, reads still work, and once the
    // lock goes the kept groups are stored in the order written, before any later write, by
    // the next work or by the retry on its own.
    void heldPastTheBoundIsKeptAndStoredInOrder_data() {
        QTest::addColumn<bool>("laterWrite");
        QTest::addRow("stored before a later write") << true;
        QTest::addRow("stored by the retry") << false;
    }

    void heldPastTheBoundIsKeptAndStoredInOrder() {
        QFETCH(bool, laterWrite);
        QCoro::waitFor(database());
        // The three groups share session and start time, so their names alone keep them apart
        // under the uniqueness rule.
        const auto group = [](const QString &name) {
            DbJobGroupInfo row;
            row.sessionId = QStringLiteral("s");
            row.jobGroupIdString = name;
            row.startTime = QStringLiteral("2024-01-01T00:00:00.000");
            return row;
        };
        DbTransferredItem file;
        file.name = QStringLiteral("a.txt");
        QSignalSpy told(AppDatabase::instance(), &AppDatabase::heldByAnother);
        // Held by pointer, so that the second connection can be closed in the middle of the test.
        auto holder = std::make_unique<RawFile>(dbPath());
        // Takes the write lock at once, without writing anything. A plain BEGIN would take no lock
        // until the first statement.
        holder->exec(QStringLiteral("BEGIN IMMEDIATE"));

        QElapsedTimer waited;
        waited.start();
        // An empty result means kept, not failed: a real failure would arrive as an exception
        // through wait().
        QCOMPARE(wait(DbJobGroupInfo::saveFinishedGroup(group("job/1"), {file})), std::nullopt);
        // The first save must have waited out the full timeout before giving up, or a lock held
        // for a moment would already cause a delay in storing.
        QVERIFY(waited.elapsed() >= DatabaseWorker::kBusyTimeoutMs);
        // Told once per run: a row run after another was told by that one.
        static bool toldInThisRun = false;
        // The flag outlives the data row just as the program's own notice does. The first row to
        // get here checks the signal, and the other one skips the check.
        if (!std::exchange(toldInThisRun, true)) {
            QTRY_COMPARE(told.size(), 1);
            QCOMPARE(told.at(0).at(0).toString(), dbPath());
            QVERIFY(told.at(0).at(1).toString().contains(QStringLiteral("locked")));
        }
        // Behind a kept write, later ones are kept at once, in order.
        QCOMPARE(wait(DbJobGroupInfo::saveFinishedGroup(group("job/2"), {file})), std::nullopt);
        // Saved without files, so the join at the end must show no row for it.
        QCOMPARE(wait(DbJobGroupInfo::saveFinishedGroup(group("job/3"), {})), std::nullopt);
        // Readers are not shut out by a writer.
        QCOMPARE(wait(Job::getAll()).size(), 0);

        // Ends the transaction and closes the connection, after which the waiting groups can be
        // written.
        holder->exec(QStringLiteral("ROLLBACK"));
        holder.reset();
        const QString names =
            QStringLiteral("SELECT jobGroupIdString FROM JobGroupInfo ORDER BY id");
        if (laterWrite) {
            // This write does not mention the kept groups, yet they must go first: ids are handed
            // out in the order of the inserts, so "later" has to come fourth.
            onDatabase([](QSqlDatabase &c) {
                DbStatement::exec(c, QStringLiteral("INSERT INTO JobGroupInfo (sessionId, "
                                                    "jobGroupIdString, startTime) VALUES ('s', "
                                                    "'later', '2024-01-02T00:00:00.000')"));
            });
            QCOMPARE(column(names), (QStringList{"job/1", "job/2", "job/3", "later"}));
        } else {
            // No write is made here. The query repeats until the program's own retry has stored
            // the three groups, for at most ten seconds.
            QTRY_COMPARE_WITH_TIMEOUT(column(names), (QStringList{"job/1", "job/2", "job/3"}),
                                      10000);
        }
        // The files were kept together with their groups: one each for job/1 and job/2, matched to
        // the id each group received when it was finally stored.
        QCOMPARE(column(QStringLiteral("SELECT g.jobGroupIdString FROM TransferredItem t JOIN "
                                       "JobGroupInfo g ON g.id = t.jobGroupInfoId ORDER BY t.id")),
                 (QStringList{"job/1", "job/2"}));
        QVERIFY(logHas(QStringLiteral("kept writes were stored")));
    }

    // A lock let go within the busy timeout costs only the wait: the group is stored at once.
    void heldWithinTheBoundIsStoredAtOnce() {
        QCoro::waitFor(database());
        auto holder = std::make_unique<RawFile>(dbPath());
        holder->exec(QStringLiteral("BEGIN IMMEDIATE"));
        // Fires while wait() runs the event loop of this thread; the blocked write sits on the
        // database thread, so the two do not stop each other. Half a second is well inside the
        // timeout, which another test requires to be at least five.
        QTimer::singleShot(500, [&holder] {
            holder->exec(QStringLiteral("ROLLBACK"));
            holder.reset();
        });
        DbJobGroupInfo row;
        row.sessionId = QStringLiteral("s");
        row.jobGroupIdString = QStringLiteral("job/9");
        row.startTime = QStringLiteral("2024-01-01T00:00:00.000");
        const std::optional<qint64> id = wait(DbJobGroupInfo::saveFinishedGroup(row, {}));
        QVERIFY(id.has_value());
        // Makes sure the timer has run before the function ends, since its lambda refers to the
        // local pointer.
        QTRY_VERIFY(!holder);
        QCOMPARE(
            scalar(QStringLiteral("SELECT jobGroupIdString FROM JobGroupInfo WHERE id = ?"), {*id})
                .toString(),
            QStringLiteral("job/9"));
    }

    // The delete names just the group; its three files go by the cascade. This works only because
    // the program's connection has foreign keys on, a setting SQLite keeps per connection and not
    // in the file.
    void deletingAGroupDeletesItsFiles() {
        DbJobGroupInfo group;
        group.sessionId = QStringLiteral("s");
        group.jobGroupIdString = QStringLiteral("job/1");
        group.startTime = QStringLiteral("2024-01-01T00:00:00.000");
        DbTransferredItem item;
        item.name = QStringLiteral("f");
        const qint64 id =
            QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(group, {item, item, item})).value();
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TransferredItem")).toInt(), 3);
        onDatabase([id](QSqlDatabase &c) {
            DbStatement::exec(c, QStringLiteral("DELETE FROM JobGroupInfo WHERE id = ?"), {id});
        });
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TransferredItem")).toInt(), 0);
    }

    // Several window processes open a new file and write to it at the same moment.
    void processesWriteAtOnce() {
        // Two helper processes and this one each write 60 rounds, so every total below is a
        // multiple of 3 times 60.
        constexpr int kChildren = 2;
        constexpr int kRounds = 60;
        QList<QProcess *> children;
        for (int i = 0; i < kChildren; ++i) {
            auto *child = new QProcess(this);
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // The folder travels in a variable of its own, and writerProcess() points HOME at it,
            // so all three processes use one database file.
            env.insert(QStringLiteral("NIMBARA_DB_WRITER_HOME"), nimbara::test::testHome());
            // Tags 100 and 101 for the helpers and 1 for this process. They serve as job id and
            // session id, so the rows of each writer can be counted apart.
            env.insert(QStringLiteral("NIMBARA_DB_WRITER_TAG"), QString::number(100 + i));
            env.insert(QStringLiteral("NIMBARA_DB_WRITER_ROUNDS"), QString::number(kRounds));
            child->setProcessEnvironment(env);
            child->setProcessChannelMode(QProcess::MergedChannels);
            // Starts the same program with one function name as its argument, which makes Qt Test
            // run that function alone.
            child->start(QCoreApplication::applicationFilePath(),
                         {QStringLiteral("writerProcess")});
            children.append(child);
        }
        for (QProcess *child : children)
            QVERIFY(child->waitForStarted());
        // Called once both helpers have started, so that the three writers overlap. The first to
        // open creates the tables, and the others must cope with a file that is just being made.
        writeRounds(1, kRounds);
        for (QProcess *child : children) {
            // A child may already have ended while this process wrote (its end is then known
            // from the event loop), and waitForFinished() is false for an ended process.
            QVERIFY(child->state() == QProcess::NotRunning || child->waitForFinished(120000));
            // Shows the helper's whole output on failure, as its error channel was merged into the
            // normal one.
            QVERIFY2(child->exitStatus() == QProcess::NormalExit && child->exitCode() == 0,
                     child->readAll().constData());
        }

        QVERIFY(backups().isEmpty());
        QCOMPARE(scalar(QStringLiteral("PRAGMA user_version")).toInt(), 12);
        for (int tag : {1, 100, 101}) {
            // Each writer must find all of its 60 runs. A write lost to a busy database would show
            // up as a smaller number.
            QCOMPARE(QCoro::waitFor(History::getHistoryOfJob(tag)).size(), kRounds);
            QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM JobGroupInfo WHERE sessionId = ?"),
                            {QString::number(tag)})
                         .toInt(),
                     kRounds);
        }
        // Three writers, 60 rounds and three files per group: 540 rows. The jobs in the next check
        // come to 180.
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM TransferredItem")).toInt(),
                 3 * kRounds * 3);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM job")).toInt(), 3 * kRounds);
    }

    // Run by processesWriteAtOnce in a second copy of this program.
    void writerProcess() {
        const QString home = qEnvironmentVariable("NIMBARA_DB_WRITER_HOME");
        // In an ordinary run of all tests the variable is not set and the function skips itself;
        // only a helper process has work to do here.
        if (home.isEmpty())
            QSKIP("helper for processesWriteAtOnce");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + QStringLiteral("/config")));
        // The path follows HOME, which has just changed. Closing makes sure that the next use
        // opens the shared file and does not go on with a connection from before.
        QCoro::waitFor(AppDatabase::instance()->close());
        writeRounds(qEnvironmentVariableIntValue("NIMBARA_DB_WRITER_TAG"),
                    qEnvironmentVariableIntValue("NIMBARA_DB_WRITER_ROUNDS"));
    }

private:
    // Writes one run, one job and one group with three files per round. A failed check leaves just
    // this function, but it marks the test as failed; in a helper process that gives a non-zero
    // exit code, which the parent looks at.
    static void writeRounds(int tag, int rounds) {
        for (int i = 0; i < rounds; ++i) {
            History run;
            run.jobId = tag;
            run.status = QStringLiteral("running");
            QVERIFY(QCoro::waitFor(History::insert(run)) > 0);

            Job job;
            job.title = QStringLiteral("job %1/%2").arg(tag).arg(i);
            QVERIFY(QCoro::waitFor(Job::insert(job)) > 0);

            DbJobGroupInfo group;
            group.sessionId = QString::number(tag);
            // All writers use the names job/0 to job/59 and the same start time, so the session,
            // taken from the tag, is what keeps their rows apart.
            group.jobGroupIdString = QStringLiteral("job/%1").arg(i);
            group.startTime = QStringLiteral("2024-01-01T00:00:00.000");
            DbTransferredItem item;
            item.name = QStringLiteral("file");
            // A group that was kept for later gives no id and counts as 0 here, so the lock must
            // have been won within the timeout in each round.
            QVERIFY(QCoro::waitFor(DbJobGroupInfo::saveFinishedGroup(group, {item, item, item}))
                        .value_or(0) > 0);
        }
    }
};

NIMBARA_TEST_MAIN(TestAppDatabase)
#include "test_app_database.moc"
