#pragma once

#include "core/db/database_schema.h"

#include <QMutex>
#include <QObject>
#include <QSqlDatabase>
#include <QString>

#include <QList>

#include <atomic>
#include <exception>
#include <functional>
#include <optional>

class QTimer;

// Lives on the database thread and owns the process's only connection. Opening creates the file
// or brings it to the current schema; a file it cannot use is moved aside, never deleted.
class DatabaseWorker : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFileName = "nimbara.db";

    explicit DatabaseWorker(QObject *parent = nullptr);
    ~DatabaseWorker() override;

    // Opens the database unless it is open; throws DatabaseError when it cannot.
    void ensureOpen();
    void close();
    bool isOpen() const { return m_open.load(); }
    QSqlDatabase &connection() { return m_db; }
    QString path() const;

    // `getDatabasePath`: the file in the user's Documents folder.
    static QString databasePath();

    // How long a statement waits for a lock another process holds before it fails.
    static constexpr int kBusyTimeoutMs = 15000;

    // A write of one transaction that must not be lost to another process's lock.
    using KeptWrite = std::function<void(QSqlDatabase &)>;
    // Runs the write after the writes kept before it. When the database stays locked past the
    // busy timeout (or earlier writes are still kept), the write is kept, to be stored later in
    // the order written, and false is answered; other failures are thrown.
    bool storeOrKeep(KeptWrite write);
    // Stores the kept writes, oldest first, as far as the lock lets it; each waits at most
    // `waitMs` for the lock. Work of any kind calls it first, so nothing overtakes a kept write.
    void storeKept(int waitMs = kKeptRetryWaitMs);
    qsizetype keptCount() const { return m_kept.size(); }
    // At the end of the program: the kept writes get the full busy timeout; what still cannot
    // be stored is named in the log.
    void storeKeptBeforeExit();

    // Looks at a failure of posted work: one that says the database cannot be opened or written
    // (not one that a retry gets past, such as a lock held by another window) is told once per
    // run through cannotWrite().
    void noteFailure(const std::exception_ptr &failure);

Q_SIGNALS:
    // Nothing is being recorded: the file (the expected path while it is not open) and the reason.
    // Emitted on the database thread.
    void cannotWrite(const QString &path, const QString &reason);
    // Another process holds the database: what could not be stored is kept for later. Once per
    // run, with the file and the reason.
    void heldByAnother(const QString &path, const QString &reason);
    // The file had lost tables or columns, made again empty at the open (their content is
    // gone; the rest of the file was kept): their names, "table" or "table.column".
    void partsMadeAgain(const QString &path, const QStringList &parts);

private:
    // Which file a path names (device and inode); invalid when nothing is there.
    struct FileId {
        quint64 device = 0;
        quint64 inode = 0;
        bool valid = false;
        bool operator==(const FileId &other) const = default;
    };
    static FileId fileId(const QString &path);

    struct SetAside {
        QString tag;
        QString reason;
        int storedVersion = 0;
    };

    static constexpr int kKeptRetryWaitMs = 100;
    static constexpr int kKeptRetryIntervalMs = 1000;

    void keep(KeptWrite write, const QString &reason);
    void tellHeld(const QString &reason);
    QString shownPath() const;
    void setBusyTimeout(int ms);
    void openConnection(const QString &path);
    void closeConnection();
    std::optional<SetAside> prepareSchema();
    int userVersion();
    // Renames the file (with its journal files) to a free backup name; the backup's path.
    QString moveAside(const QString &path, const QString &tag);
    void tellRestored(const QString &path);

    QSqlDatabase m_db;
    mutable QMutex m_pathMutex;
    QString m_path;
    // The file the open connection uses, to notice it being moved or removed under it.
    FileId m_openFile;
    std::atomic<bool> m_open{false};
    bool m_toldCannotWrite = false;
    bool m_toldHeld = false;
    // Writes another process's lock kept out, oldest first, and the timer that tries them again.
    QList<KeptWrite> m_kept;
    QTimer *m_retry = nullptr;
    // What the last schema check made again, told once the open succeeds.
    DatabaseSchema::Restored m_restored;
};
