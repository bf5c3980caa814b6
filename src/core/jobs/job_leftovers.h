#pragma once

#include "core/model/connection_info.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// What a copy or sync that did not finish left in its destination. rclone writes each file under
// its own name, so a run that is cut off (rclone killed, a destination without room) leaves empty
// or short files that look like good ones. Those the run made are removed; a file that was there
// before the run is never removed, only named.
class JobLeftovers {
public:
    // The destination's files before the run: path below it and size; a destination that does not
    // exist yet holds none. nullopt when it could not be listed: then nothing is removed.
    using Snapshot = std::optional<QHash<QString, qint64>>;
    static QCoro::Task<Snapshot> snapshot(QString dstFs, std::optional<ConnectionInfo> connection);

    struct Outcome {
        QStringList removed;    // cut short, made by the run, removed
        QStringList notRemoved; // cut short, made by the run, could not be removed
        QStringList kept;       // cut short, there before the run, left in place
        bool isEmpty() const { return removed.isEmpty() && notRemoved.isEmpty() && kept.isEmpty(); }
        // For the user, one line per kind, in the interface language; empty when nothing.
        QString note() const;
    };

    // After a run that did not complete: every destination file whose size differs from its
    // source's. While a server that went away is being started again, the listing is tried again
    // for as long as keepTrying says (not at all when it is empty).
    static QCoro::Task<Outcome> clear(QString srcFs, QString dstFs, Snapshot before,
                                      std::optional<ConnectionInfo> connection,
                                      std::function<bool()> keepTrying = {});
};
