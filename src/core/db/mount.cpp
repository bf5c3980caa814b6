/*
 * Reads and writes saved mounts through the shared AppDatabase. Each operation builds a lambda
 * that does the SQL on the connection it is handed, passes that lambda to run() and awaits the
 * outcome. The lambdas hold their own copies of ids, texts and column values. Where there is an
 * answer to give, its variable gets the failure value before the try block, so an exception at any
 * step leaves that value to be returned.
 */
#include "core/db/mount.h"

#include "core/db/app_database.h"
#include "core/db/db_statement.h"

namespace {

const QString kMountTable = QStringLiteral("mounts");

} // namespace

QCoro::Task<QList<Mount>> Mount::getAll() {
    QList<Mount> result;
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [](QSqlDatabase &c) {
            return DbStatement::select<Mount>(c, QStringLiteral("SELECT * FROM mounts"));
        };
        result = co_await db->run(std::move(work));
    } catch (...) {
    }
    co_return result;
}

QCoro::Task<std::optional<Mount>> Mount::getMount(qint64 id) {
    std::optional<Mount> result;
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [id](QSqlDatabase &c) -> std::optional<Mount> {
            const auto rows = DbStatement::select<Mount>(
                c, QStringLiteral("SELECT * FROM mounts WHERE id = ? LIMIT 1"), {id});
            if (rows.isEmpty())
                return std::nullopt;
            return rows.first();
        };
        result = co_await db->run(std::move(work));
    } catch (...) {
    }
    co_return result;
}

QCoro::Task<qint64> Mount::insert(Mount mount) {
    // A fresh Mount already starts with "configured", so this catches a status that was emptied
    // afterwards.
    if (!mount.status.hasValue())
        mount.status = QStringLiteral("configured");
    qint64 result = -1;
    try {
        AppDatabase *db = AppDatabase::instance();
        // toMap() runs while the lambda is being built, so the work carries finished column values
        // and needs nothing more from the Mount.
        auto work = [values = mount.toMap()](QSqlDatabase &c) {
            return DbStatement::insert(c, kMountTable, values);
        };
        result = co_await db->run(std::move(work));
    } catch (...) {
    }
    co_return result;
}

QCoro::Task<> Mount::update(Mount mount) {
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [values = mount.toMap(), id = DbRow::toSql(mount.id)](QSqlDatabase &c) {
            DbStatement::update(c, kMountTable, values, QStringLiteral("id = ?"), {id});
        };
        co_await db->run(std::move(work));
    } catch (...) {
    }
}

QCoro::Task<> Mount::remove(qint64 id) {
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [id](QSqlDatabase &c) {
            DbStatement::remove(c, kMountTable, QStringLiteral("id = ?"), {id});
        };
        co_await db->run(std::move(work));
    } catch (...) {
    }
}

QCoro::Task<std::optional<Mount>> Mount::findByMountConfig(QString rcloneInfo, QString remoteName,
                                                           QString remotePath, QString mountPoint) {
    std::optional<Mount> result;
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [=](QSqlDatabase &c) -> std::optional<Mount> {
            // A row with NULL in one of these four columns is not found, because SQL's = is not
            // true for NULL. Without an ORDER BY, the database decides which of several matching
            // rows comes back.
            const auto rows = DbStatement::select<Mount>(
                c,
                QStringLiteral("SELECT * FROM mounts WHERE rcloneInfo = ? AND remoteName = ? AND "
                               "remotePath = ? AND mountPoint = ? LIMIT 1"),
                {rcloneInfo, remoteName, remotePath, mountPoint});
            if (rows.isEmpty())
                return std::nullopt;
            return rows.first();
        };
        result = co_await db->run(std::move(work));
    } catch (...) {
    }
    co_return result;
}

QCoro::Task<> Mount::updateStatus(qint64 id, QString status, std::optional<QString> errorDetails) {
    ColumnValues change{{QStringLiteral("status"), status}};
    // Given details are stored whatever the status is, even with "mounted". With "error" and no
    // details, the column stays out of the change list, so the UPDATE does not touch it.
    if (errorDetails)
        change.append({QStringLiteral("lastError"), *errorDetails});
    else if (status != QLatin1String("error"))
        change.append({QStringLiteral("lastError"), QVariant(QMetaType(QMetaType::QString))});
    try {
        AppDatabase *db = AppDatabase::instance();
        auto work = [change, id](QSqlDatabase &c) {
            DbStatement::update(c, kMountTable, change, QStringLiteral("id = ?"), {id});
        };
        co_await db->run(std::move(work));
    } catch (...) {
    }
}
