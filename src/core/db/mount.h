#pragma once

#include "core/db/db_field.h"
#include "core/db/db_row.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

// A saved mount configuration: one row of table `mounts`. Every operation swallows database
// failures without logging and answers with its failure value instead.
struct Mount {
    DbField<qint64> id;
    // The server the mount was saved for, as the selected connection describes itself.
    DbField<QString> rcloneInfo;
    DbField<QString> remoteName;
    DbField<QString> remotePath;
    DbField<QString> mountPoint;
    DbField<QString> mountCmdType;
    DbField<QString> volumeName;
    DbField<qint64> networkMode;
    DbField<qint64> allowOther;
    DbField<qint64> allowNonEmpty;
    DbField<QString> vfsCacheMode;
    DbField<QString> vfsCacheMaxSize;
    DbField<QString> vfsCacheMaxAge;
    DbField<QString> vfsDirCacheTime;
    DbField<qint64> readOnly;
    DbField<QString> vfsFilePerms;
    DbField<QString> vfsDirPerms;
    // "configured", "mounted", "unmounted" or "error".
    DbField<QString> status = DbField<QString>::preset(QStringLiteral("configured"));
    DbField<QString> lastError;
    DbField<qint64> autoMount;

    static constexpr const char *kTable = "mounts";

    template <typename Self, typename F> static void visitFields(Self &self, F &&f) {
        f("id", self.id);
        f("rcloneInfo", self.rcloneInfo);
        f("remoteName", self.remoteName);
        f("remotePath", self.remotePath);
        f("mountPoint", self.mountPoint);
        f("mountCmdType", self.mountCmdType);
        f("volumeName", self.volumeName);
        f("networkMode", self.networkMode);
        f("allowOther", self.allowOther);
        f("allowNonEmpty", self.allowNonEmpty);
        f("vfsCacheMode", self.vfsCacheMode);
        f("vfsCacheMaxSize", self.vfsCacheMaxSize);
        f("vfsCacheMaxAge", self.vfsCacheMaxAge);
        f("vfsDirCacheTime", self.vfsDirCacheTime);
        f("readOnly", self.readOnly);
        f("vfsFilePerms", self.vfsFilePerms);
        f("vfsDirPerms", self.vfsDirPerms);
        f("status", self.status);
        f("lastError", self.lastError);
        f("autoMount", self.autoMount);
    }

    ColumnValues toMap() const { return DbRow::toColumnValues(*this); }
    bool operator==(const Mount &other) const = default;

    // Empty on failure.
    static QCoro::Task<QList<Mount>> getAll();
    // None when there is no row or on failure.
    static QCoro::Task<std::optional<Mount>> getMount(qint64 id);
    // A status without a value is stored as "configured"; the new row id, -1 on failure.
    static QCoro::Task<qint64> insert(Mount mount);
    static QCoro::Task<> update(Mount mount);
    // `Mount.delete`.
    static QCoro::Task<> remove(qint64 id);
    static QCoro::Task<std::optional<Mount>> findByMountConfig(QString rcloneInfo,
                                                               QString remoteName,
                                                               QString remotePath,
                                                               QString mountPoint);
    // Sets the status; `lastError` becomes `errorDetails` when given, else NULL unless the status
    // is "error" (which keeps the previous error).
    static QCoro::Task<> updateStatus(qint64 id, QString status,
                                      std::optional<QString> errorDetails = std::nullopt);
};
