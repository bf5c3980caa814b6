#pragma once

#include "core/model/file_item.h"

#include <QList>
#include <QString>

// Why an operation left an entry alone. The views show refusalMessage(); nothing was sent to the
// server for a refused entry.
enum class FileOperationRefusal {
    rootEntry,          // a tab's root, a local root or the "."/".." rows: no delete, move, rename
    intoItself,         // a folder copied or moved into itself or one of its subfolders
    alreadyThere,       // the destination is the entry itself: nothing to do
    nameExists,         // a rename onto a name the folder already holds
    unchangedName,      // a rename to the same name: nothing to do
    invalidName,        // empty, "." or "..", or holding "/" or "\"
    unsafeDownloadName, // a downloaded name would leave the chosen folder
    nameCheckFailed,    // whether the new name is free could not be found out
    nameNotUtf8,        // the name on disk is not UTF-8: no request can name exactly this entry
    nameListedTwice,    // the folder lists another entry under the very same name
    unnamedRoot,        // a root with no name to copy it under (the whole local disk)
};

// Stable key of a refusal for the message table ("renameTargetExists", ...).
QString refusalMessageKey(FileOperationRefusal refusal);
// The text of a refusal in the interface language, with the entry's name where it has one.
QString refusalMessage(FileOperationRefusal refusal, const QString &name = {});

struct RefusedEntry {
    FileItemPtr item;
    FileOperationRefusal reason;
};

struct FileOperationResult {
    // The job id the operation reports: the last request's for a copy, the file deletion's for a
    // delete; -1 when nothing started.
    qint64 jobId = -1;
    // Every job id that arrived, in the order of the requests (-1 for those that did not start).
    QList<qint64> jobIds;
    QList<RefusedEntry> refused;
    // Chosen entries left alone only because another one was refused (a delete acts on all of
    // its entries or on none).
    QList<FileItemPtr> keptToo;

    bool anyRefused() const { return !refused.isEmpty(); }
    // Takes the ids of one request per entry; the last one is the operation's.
    void setJobIds(QList<qint64> ids) {
        jobIds = std::move(ids);
        if (!jobIds.isEmpty())
            jobId = jobIds.constLast();
    }
    // One line per refused entry, then the entries kept with them, for a message to the user.
    QString refusalText() const;
};
