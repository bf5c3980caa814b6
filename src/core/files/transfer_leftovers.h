#pragma once

#include "core/rc/api.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

// What a transfer that failed left in its target. rclone opens each file it copies at its full
// size (the local disk preallocates it) or writes it in place, so a transfer that runs out of
// room, or fails otherwise, leaves empty or short files behind. Those the job created are
// removed; a file that was there before is never removed, only named.
class TransferLeftovers {
public:
    // What the target folder held before the transfer: each entry's name and size (-1 for a
    // folder); nullopt when it could not be listed, and then nothing is removed.
    using Snapshot = std::optional<QHash<QString, qint64>>;
    static QCoro::Task<Snapshot> snapshot(QString remote, QString path, API::Connection connection);

    // One entry of the transfer: where it came from and its own path in the target.
    struct Entry {
        QString srcRemote;
        QString srcPath;
        bool isDir = false;
        qint64 srcSize = -1; // files only
        QString dstRemote;
        QString dstPath;
    };

    // What was found, by path below the target folder.
    struct Outcome {
        QStringList removed;    // incomplete, made by the job, removed
        QStringList notRemoved; // incomplete, made by the job, could not be removed
        QStringList kept;       // incomplete, perhaps there before, left in place
        bool isEmpty() const { return removed.isEmpty() && notRemoved.isEmpty() && kept.isEmpty(); }
        // For the user, one line per kind, in the interface language; empty when nothing.
        QString note() const;
    };

    // Run once the job has ended in failure.
    static QCoro::Task<Outcome> clear(Entry entry, Snapshot before, API::Connection connection);
};
