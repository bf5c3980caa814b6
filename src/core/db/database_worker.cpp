#include "core/db/database_worker.h"

#include "core/base/app_log.h"
#include "core/db/database_error.h"
#include "core/db/database_schema.h"
#include "core/db/db_statement.h"
#include "core/db/immediate_transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *kConnectionName = "nimbara-app-database";

// SQLite result codes that mean the file is not a usable database.
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;

// Failures that come from the surroundings (locks, disk, memory), not from the file's content:
// the open fails and is tried again later instead of moving the file aside.
bool isTransient(const DatabaseError &error) {
    switch (error.primaryCode()) {
    case 5:  // BUSY
    case 6:  // LOCKED
    case 7:  // NOMEM
    case 8:  // READONLY
    case 9:  // INTERRUPT
    case 10: // IOERR
    case 13: // FULL
    case 14: // CANTOPEN
    case 15: // PROTOCOL
        return true;
    default:
        return false;
    }
}

// The database holds every path the user transferred: it, and the journal files SQLite makes
// with the database's own mode, are for the user alone. A file that does not exist yet is made
// with that mode before SQLite opens it.
void restrictToOwner(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    for (const QByteArray &file : {name, name + "-wal", name + "-shm", name + "-journal"}) {
        struct stat info;
        if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::getuid() && (info.st_mode & 0077) != 0)
            ::chmod(file.constData(), info.st_mode & 0700);
    }
}

// Another connection holds the lock: the same work gets through once it lets go.
bool isHeld(const DatabaseError &error) {
    return error.primaryCode() == 5 || error.primaryCode() == 6;
}

// SQLite's own words for it: the full message carries the driver's text and the statement.
QString heldReason(const DatabaseError &error) {
    return error.primaryCode() == 6 ? QStringLiteral("database table is locked")
                                    : QStringLiteral("database is locked");
}

} // namespace

DatabaseWorker::FileId DatabaseWorker::fileId(const QString &path) {
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {quint64(info.st_dev), quint64(info.st_ino), true};
}

DatabaseWorker::DatabaseWorker(QObject *parent)
    : QObject(parent)
    , m_retry(new QTimer(this)) {
    // A child, so it moves to the database thread with the worker.
    m_retry->setInterval(kKeptRetryIntervalMs);
    connect(m_retry, &QTimer::timeout, this, [this] { storeKept(); });
}

DatabaseWorker::~DatabaseWorker() {
    closeConnection();
}

QString DatabaseWorker::path() const {
    QMutexLocker locker(&m_pathMutex);
    return m_path;
}

QString DatabaseWorker::databasePath() {
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw DatabaseError(QStringLiteral("The SQLite database driver is not available"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        throw DatabaseError(QStringLiteral("The Documents folder could not be found"));
    appLogDebug(QStringLiteral(">> Database storage path: ") + folder);
    if (!QDir().mkpath(folder))
        throw DatabaseError(QStringLiteral("The Documents folder could not be created: ") + folder);
    const QString path = QDir(folder).filePath(QString::fromLatin1(kFileName));
    appLogDebug(QStringLiteral("Database file path: ") + QDir::toNativeSeparators(path));
    return path;
}

QString DatabaseWorker::shownPath() const {
    QString file = path();
    if (file.isEmpty()) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        file = QDir(folder).filePath(QString::fromLatin1(kFileName));
    }
    return file;
}

void DatabaseWorker::setBusyTimeout(int ms) {
    if (!m_db.isOpen())
        return;
    // A constant of this program; pragmas take no bound values.
    QSqlQuery(m_db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
}

bool DatabaseWorker::storeOrKeep(KeptWrite write) {
    storeKept();
    if (!m_kept.isEmpty()) {
        keep(std::move(write), QString());
        return false;
    }
    try {
        ensureOpen();
        write(m_db);
        return true;
    } catch (const DatabaseError &error) {
        if (!isHeld(error))
            throw;
        keep(std::move(write), heldReason(error));
        return false;
    }
}

void DatabaseWorker::keep(KeptWrite write, const QString &reason) {
    m_kept.append(std::move(write));
    if (m_kept.size() == 1) {
        appLogWarning(QStringLiteral("The database %1 is held by another process (%2); what "
                                     "could not be stored is kept and stored once it is free.")
                          .arg(QDir::toNativeSeparators(shownPath()), reason));
    }
    if (!m_retry->isActive())
        m_retry->start();
    tellHeld(reason);
}

void DatabaseWorker::tellHeld(const QString &reason) {
    if (m_toldHeld)
        return;
    m_toldHeld = true;
    Q_EMIT heldByAnother(shownPath(), reason);
}

void DatabaseWorker::storeKept(int waitMs) {
    if (m_kept.isEmpty())
        return;
    try {
        ensureOpen();
    } catch (const std::exception &) {
        return;
    }
    // Tried often and beside other work: a short wait, so reads are not held up behind it.
    setBusyTimeout(waitMs);
    auto restore = qScopeGuard([this] { setBusyTimeout(kBusyTimeoutMs); });
    qsizetype stored = 0;
    while (!m_kept.isEmpty()) {
        try {
            m_kept.first()(m_db);
            ++stored;
        } catch (const DatabaseError &error) {
            if (isHeld(error))
                break;
            // It would fail the same way every time; what it held is named in the log.
            appLogError(QStringLiteral("A write kept while the database was held could not be "
                                       "stored: ") +
                        error.message());
        } catch (const std::exception &error) {
            appLogError(QStringLiteral("A write kept while the database was held could not be "
                                       "stored: ") +
                        QString::fromUtf8(error.what()));
        }
        m_kept.removeFirst();
    }
    if (m_kept.isEmpty()) {
        m_retry->stop();
        appLogInfo(
            QStringLiteral("The database is free again; %1 kept writes were stored.").arg(stored));
    }
}

void DatabaseWorker::storeKeptBeforeExit() {
    storeKept(kBusyTimeoutMs);
    if (m_kept.isEmpty())
        return;
    appLogError(QStringLiteral("The database %1 was still held by another process at the end; "
                               "%2 finished transfers or runs kept for it were not stored.")
                    .arg(QDir::toNativeSeparators(shownPath()))
                    .arg(m_kept.size()));
    m_kept.clear();
    m_retry->stop();
}

void DatabaseWorker::noteFailure(const std::exception_ptr &failure) {
    if (!failure)
        return;
    // Work that waited out the busy timeout: the user learns that another process holds the
    // file, also when only a read failed.
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        if (isHeld(error)) {
            tellHeld(heldReason(error));
            return;
        }
    } catch (...) {
    }
    if (m_toldCannotWrite)
        return;
    QString reason;
    int code = -1;
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseError &error) {
        reason = error.message();
        code = error.primaryCode();
    } catch (...) {
        return;
    }
    const bool opened = m_open.load();
    bool unwritable = false;
    switch (code) {
    case 9: // INTERRUPT
        break;
    case 3:  // PERM
    case 8:  // READONLY
    case 10: // IOERR
    case 13: // FULL
    case 14: // CANTOPEN
        unwritable = true;
        break;
    default:
        // A file that cannot even be opened keeps everything out; once open, other failures
        // belong to the work itself.
        unwritable = !opened;
        break;
    }
    if (!unwritable)
        return;
    m_toldCannotWrite = true;
    const QString file = shownPath();
    appLogError(QStringLiteral("Transfers and jobs are not being recorded: the database %1 "
                               "cannot be written (%2)")
                    .arg(QDir::toNativeSeparators(file), reason));
    Q_EMIT cannotWrite(file, reason);
}

void DatabaseWorker::ensureOpen() {
    if (m_open.load()) {
        // Writes to a file that was moved aside by another window or deleted would be lost with
        // it: the connection follows the path instead.
        const QString openPath = path();
        if (fileId(openPath) == m_openFile)
            return;
        appLogWarning(QStringLiteral("The database file %1 was moved or removed while open; it is "
                                     "opened again.")
                          .arg(QDir::toNativeSeparators(openPath)));
        close();
    }
    const QString path = databasePath();
    // Each round either succeeds or moves the file aside; a second failure on a new file means
    // the trouble is not the file.
    for (int round = 0;; ++round) {
        openConnection(path);
        std::optional<SetAside> aside;
        try {
            aside = prepareSchema();
        } catch (...) {
            closeConnection();
            throw;
        }
        if (!aside) {
            {
                QMutexLocker locker(&m_pathMutex);
                m_path = path;
            }
            m_openFile = fileId(path);
            m_open.store(true);
            tellRestored(path);
            return;
        }
        const FileId judged = fileId(path);
        closeConnection();
        if (round >= 2) {
            throw DatabaseError(QStringLiteral("The database could not be set up: ") +
                                aside->reason);
        }
        // Another process may have dealt with the same file in the meantime.
        if (fileId(path) != judged)
            continue;
        const QString backup = moveAside(path, aside->tag);
        const QString shownPath = QDir::toNativeSeparators(path);
        const QString shownBackup = QDir::toNativeSeparators(backup);
        if (aside->storedVersion > DatabaseSchema::kVersion) {
            appLogWarning(QStringLiteral("The database %1 has schema version %2, newer than this "
                                         "program's %3; it was kept as %4 and a new database "
                                         "was created.")
                              .arg(shownPath)
                              .arg(aside->storedVersion)
                              .arg(DatabaseSchema::kVersion)
                              .arg(shownBackup));
        } else if (aside->storedVersion > 0) {
            appLogError(QStringLiteral("The database %1 could not be upgraded from schema version "
                                       "%2 (%3); it was kept as %4 and a new database was "
                                       "created.")
                            .arg(shownPath)
                            .arg(aside->storedVersion)
                            .arg(aside->reason, shownBackup));
        } else {
            appLogError(QStringLiteral("The file %1 is not a usable database (%2); it was kept "
                                       "as %3 and a new database was created.")
                            .arg(shownPath, aside->reason, shownBackup));
        }
    }
}

void DatabaseWorker::tellRestored(const QString &path) {
    const DatabaseSchema::Restored restored = std::exchange(m_restored, {});
    if (!restored.any())
        return;
    const QStringList parts = restored.tables + restored.columns;
    if (!restored.tables.isEmpty()) {
        appLogWarning(
            QStringLiteral("The database %1 had lost the tables %2; they were made "
                           "again, empty, and the rest of the file was kept.")
                .arg(QDir::toNativeSeparators(path), restored.tables.join(QStringLiteral(", "))));
    }
    if (!restored.columns.isEmpty()) {
        appLogWarning(
            QStringLiteral("The database %1 had lost the columns %2; they were added "
                           "again, empty.")
                .arg(QDir::toNativeSeparators(path), restored.columns.join(QStringLiteral(", "))));
    }
    Q_EMIT partsMadeAgain(path, parts);
}

void DatabaseWorker::close() {
    m_open.store(false);
    m_openFile = {};
    closeConnection();
    QMutexLocker locker(&m_pathMutex);
    m_path.clear();
}

void DatabaseWorker::openConnection(const QString &path) {
    closeConnection();
    restrictToOwner(path);
    m_db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QString::fromLatin1(kConnectionName));
    m_db.setDatabaseName(path);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=") +
                           QString::number(kBusyTimeoutMs));
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        closeConnection();
        bool ok = false;
        const int code = error.nativeErrorCode().toInt(&ok);
        throw DatabaseError(QStringLiteral("Cannot open database ") + path + QStringLiteral(": ") +
                                error.text(),
                            ok ? code : -1);
    }
}

void DatabaseWorker::closeConnection() {
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QString::fromLatin1(kConnectionName));
}

int DatabaseWorker::userVersion() {
    return DbStatement::scalar(m_db, QStringLiteral("PRAGMA user_version")).toInt();
}

std::optional<DatabaseWorker::SetAside> DatabaseWorker::prepareSchema() {
    m_restored = {};
    try {
        DbStatement::scalar(m_db, QStringLiteral("SELECT count(*) FROM sqlite_master"));
    } catch (const DatabaseError &error) {
        if (error.primaryCode() == kSqliteNotADb || error.primaryCode() == kSqliteCorrupt)
            return SetAside{QStringLiteral("unreadable"), error.message(), 0};
        throw;
    }
    DbStatement::exec(m_db, QStringLiteral("PRAGMA journal_mode = WAL"));
    DatabaseSchema::configure(m_db);
    if (userVersion() == DatabaseSchema::kVersion) {
        // Columns a newer program adds to a file of the same version are an upgrade, not lost
        // parts: added first, so the repair below does not report them.
        DatabaseSchema::ensureAddedColumns(m_db);
        // A table dropped by hand or by another tool would otherwise stop reads and writes
        // silently: it is made again and the rest of the file kept.
        const DatabaseSchema::Restored restored = DatabaseSchema::restoreMissing(m_db);
        if (!restored.unmendable.isEmpty()) {
            return SetAside{QStringLiteral("damaged"),
                            QStringLiteral("the column %1 is missing").arg(restored.unmendable), 0};
        }
        m_restored = restored;
        DatabaseSchema::ensureIndexes(m_db);
        DatabaseSchema::ensureAddedColumns(m_db);
        return std::nullopt;
    }

    // Rebuilding a table needs foreign keys off, and the pragma is ignored inside a transaction.
    DbStatement::exec(m_db, QStringLiteral("PRAGMA foreign_keys = OFF"));
    auto restoreForeignKeys =
        qScopeGuard([this] { QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = ON")); });

    ImmediateTransaction transaction(m_db);
    // Read again under the write lock: another window may have just set the file up.
    const int version = userVersion();
    if (version == DatabaseSchema::kVersion) {
        transaction.commit();
        return std::nullopt;
    }
    if (version > DatabaseSchema::kVersion) {
        transaction.rollback();
        return SetAside{QStringLiteral("v%1-newer").arg(version),
                        QStringLiteral("newer schema version"), version};
    }
    try {
        if (version == 0)
            DatabaseSchema::create(m_db, DatabaseSchema::kVersion);
        else
            DatabaseSchema::upgrade(m_db, version, DatabaseSchema::kVersion);
        // A constant of this program, not outside input; pragmas take no bound values.
        DbStatement::exec(m_db,
                          QStringLiteral("PRAGMA user_version = %1").arg(DatabaseSchema::kVersion));
        transaction.commit();
    } catch (const DatabaseError &error) {
        if (isTransient(error))
            throw;
        transaction.rollback();
        if (version == 0)
            return SetAside{QStringLiteral("unrecognised"), error.message(), 0};
        return SetAside{QStringLiteral("upgrade-failed-v%1").arg(version), error.message(),
                        version};
    }
    return std::nullopt;
}

QString DatabaseWorker::moveAside(const QString &path, const QString &tag) {
    const QFileInfo info(path);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem =
        info.completeBaseName() + QLatin1Char('.') + tag + QLatin1Char('-') + stamp;
    QString backup;
    for (int n = 1;; ++n) {
        backup = info.dir().filePath(stem + (n > 1 ? QStringLiteral("-%1").arg(n) : QString()) +
                                     QStringLiteral(".db"));
        if (!QFileInfo::exists(backup) && !QFileInfo::exists(backup + QStringLiteral("-wal")))
            break;
    }
    if (!QFile::rename(path, backup)) {
        throw DatabaseError(
            QStringLiteral("Cannot move the database %1 aside to %2")
                .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(backup)));
    }
    // Committed changes may still live only in the write-ahead log, so it goes with the file.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path + suffix))
            QFile::rename(path + suffix, backup + suffix);
    }
    return backup;
}
