#pragma once

#include "core/db/app_database.h"
#include "core/db/db_statement.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QTest>

#include <exception>
#include <optional>

namespace dbtest {

inline QString documentsDir() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

inline QString dbPath() {
    return QDir(documentsDir()).filePath(QStringLiteral("nimbara.db"));
}

template <typename T> struct Caught {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
};

template <typename T> QCoro::Task<Caught<T>> caught(QCoro::Task<T> task) {
    Caught<T> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            result.value = true;
        } else {
            result.value = co_await task;
        }
    } catch (...) {
        result.error = std::current_exception();
    }
    co_return result;
}

// QCoro::waitFor that also passes a failure on (QCoro's own never returns when the task throws).
template <typename T> T wait(QCoro::Task<T> task) {
    Caught<T> result = QCoro::waitFor(caught(std::move(task)));
    if (result.error)
        std::rethrow_exception(result.error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result.value);
}

// Closes the shared handle and removes every database file and backup from Documents, on the
// database thread so that no work posted meanwhile runs on a file being removed.
inline void resetDatabase() {
    const QString folder = documentsDir();
    QStringList kept;
    wait(AppDatabase::instance()->close([folder, &kept] {
        QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral("nimbara*")}, QDir::Files))
            if (!dir.remove(name))
                kept.append(name);
    }));
    QVERIFY2(kept.isEmpty(), qPrintable(kept.join(QLatin1Char(' '))));
}

// Runs work on the database thread and waits for it.
template <typename Work> auto onDatabase(Work work) {
    return wait(AppDatabase::instance()->run(std::move(work)));
}

inline QVariant scalar(const QString &sql, const QVariantList &args = {}) {
    return onDatabase([=](QSqlDatabase &c) { return DbStatement::scalar(c, sql, args); });
}

inline QStringList column(const QString &sql, const QVariantList &args = {}) {
    return onDatabase([=](QSqlDatabase &c) {
        QSqlQuery query = DbStatement::exec(c, sql, args);
        QStringList values;
        while (query.next())
            values.append(query.value(0).toString());
        return values;
    });
}

// A connection of the test's own thread, for building fixture files before the program opens
// them and for looking into backups.
class RawFile {
public:
    explicit RawFile(const QString &path)
        : m_name(QStringLiteral("raw-%1").arg(++counter())) {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(path);
        if (!m_db.open())
            qFatal("cannot open %s", qPrintable(path));
    }
    ~RawFile() {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    void exec(const QString &sql, const QVariantList &args = {}) {
        DbStatement::exec(m_db, sql, args);
    }
    QVariant scalar(const QString &sql, const QVariantList &args = {}) {
        return DbStatement::scalar(m_db, sql, args);
    }

private:
    static int &counter() {
        static int n = 0;
        return n;
    }
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace dbtest
