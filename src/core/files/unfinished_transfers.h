#pragma once

#include "core/model/job_group_type.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// An explorer transfer the server runs, written down while it runs. A program that ends without
// seeing its end (killed, its session lost) leaves the record behind: the next start follows the
// transfer where its server still runs it, and settles what it left where it does not.
struct UnfinishedTransfer {
    // The record's own file; set when it is read back.
    QString file;
    qint64 pid = 0;
    // 0: the server was asked to start the transfer and its answer had not come.
    qint64 jobId = -1;
    // When the program took the job from the server (with no job id: when it asked for it), in
    // milliseconds since the epoch.
    qint64 registeredAt = 0;
    JobGroupType kind = JobGroupType::copy;
    // What the user is told it was about.
    QStringList names;
    QString target;
    // As the transfer was registered for its row and the folders it reloads.
    QStringList paths;
    QString dst;
    QString src;
    QString srcPath;
    // The transferred entry: its own place in the target and its source's size (files only).
    QString dstRemote;
    QString dstPath;
    bool isDir = false;
    qint64 srcSize = -1;
    // A folder's source as rclone takes it: what its files are held against.
    QString srcFs;
    // The run's start on the destination's file clock, and whether the target held the entry's
    // name before (nullopt: not known).
    std::optional<qint64> startAt;
    bool ownTick = false;
    std::optional<bool> heldBefore;
    // Where it keeps what it replaces (empty: nowhere).
    QString keptDstFs;
    QString keptFolderFs;
    QString keptSrcFs;
    QString keptSrcFile;
    bool movesSource = false;
    // A move's source, as remote and path.
    std::optional<QStringList> movedFrom;
};

namespace UnfinishedTransfers {

// Writes the record (only the user can read it) into a file of its own, or over `file` written
// before for the same transfer; its file, or nothing when it could not be written.
QString write(const UnfinishedTransfer &transfer, const QString &file = QString());
void remove(const QString &file);
// The records of programs that no longer run, oldest first.
QList<UnfinishedTransfer> leftByEndedPrograms();

} // namespace UnfinishedTransfers
