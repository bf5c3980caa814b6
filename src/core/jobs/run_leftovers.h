#pragma once

#include "core/model/connection_info.h"
#include "core/model/job_group_info.h"
#include "core/rc/api.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

// What a copy, sync, move, upload or download that did not finish left in its destination. rclone
// writes each file under its own name (in place when it replaces one) and gives it its source's
// time only once it is whole, so a run that is cut off (rclone killed, a destination without
// room) leaves empty or short files that look like good ones. Those the run made are removed; a
// file that was there before the run is never removed, only named.
//
// Only the files the run was seen writing are looked at, one request each: the cost follows what
// the run transfers, never what its destination holds, and nothing is asked before the run starts.
// A file tells by its own times whether the run wrote it (changed at or after the start) and
// whether the run made it (born at or after the start); where the destination keeps no birth time
// only a place the caller knows to have been empty counts as made by the run.
class RunLeftovers {
public:
    // A run's start on the clock the destination's file times come from.
    struct Start {
        // Nanoseconds since the epoch; nullopt when not known.
        std::optional<qint64> at;
        // Taken on this machine before the run was asked for, at a kernel tick of its own: a file
        // born at or after it is the run's. A time the server gave is taken after the run began
        // and only a file born strictly after it counts.
        bool ownTick = false;
    };
    // Taken just before a run is asked for: on this machine's file clock when the server runs
    // here, else nothing (the server's own start time is used then). Waits at most one kernel
    // tick (a few milliseconds), so that a file born before the call never shares its time.
    static Start startNow(const std::optional<ConnectionInfo> &connection);
    // The server's start time of a job ("2026-01-02T03:04:05.123456789Z" and the like).
    static Start serverStart(const QString &text);
    // A start this machine's clock took (a run's history row holds one): the destination's clock
    // only when the server runs here, else nothing.
    static Start recordedStart(const QDateTime &at,
                               const std::optional<ConnectionInfo> &connection);
    // Nanoseconds since the epoch of an rclone time; nullopt when it is not one.
    static std::optional<qint64> nanosOf(const QString &text);

    // A file the run wrote: its path below the destination fs and its source's size.
    struct Written {
        QString path;
        qint64 size = -1;
    };
    // The files the run's group saw being written and never saw whole, below `under` (a path
    // below the destination fs) when given.
    static QList<Written> writtenBy(const JobGroupInfo &group, const QString &under = {});

    // For a run whose list of written files was lost with the program that ran it: the files below
    // dstFs changed at or after `since` and before `until` that are not whole, each with its
    // source's size (its file at the same path below srcFs). rclone gives a file its source's time
    // only once it is whole, so one it left short carries a time after the run's start; the server
    // picks those out, and only they are read. What changed after `until` (a time the run had
    // surely ended by) is another run's. A file whose source is not known or not there is left
    // out: a move removes a source only once its copy is whole. Nothing is read below kept-aside
    // folders, nor what the run's filter leaves out. nullopt when the server did not say.
    struct ChangedSince {
        QString dstFs;
        QString srcFs;
        QDateTime since;
        QDateTime until;
        // The run's options, for its filter and depth limit.
        ApiSyncOptions runOptions;
        std::optional<ConnectionInfo> connection;
        std::function<bool()> keepTrying;
    };
    static QCoro::Task<std::optional<QList<Written>>> notWholeSince(ChangedSince changed);

    struct Outcome {
        QStringList removed;    // cut short, made by the run, removed
        QStringList notRemoved; // cut short, made by the run, could not be removed
        QStringList kept;       // cut short, there before the run (or perhaps), left in place
        bool isEmpty() const { return removed.isEmpty() && notRemoved.isEmpty() && kept.isEmpty(); }
        // For the user, one line per kind, in the interface language; empty when nothing.
        QString note() const;
    };

    struct Clearing {
        // The destination as rclone takes it.
        QString dstFs;
        QList<Written> files;
        Start start;
        // The run made the place it wrote into (a pasted name the target did not hold): all it
        // left short there is its own, and folders it made that are left empty go too.
        bool madeByRun = false;
        // That place below dstFs, for the removal of emptied folders.
        QString madeFolder;
        // Named in the outcome in place of the path below dstFs.
        std::function<QString(const QString &path)> shownAs;
        std::optional<ConnectionInfo> connection;
        // While a server that went away is started again, a request is tried again for as long
        // as this says (not at all when it is empty).
        std::function<bool()> keepTrying;
    };
    // After a run that did not complete.
    static QCoro::Task<Outcome> clear(Clearing clearing);

    // Where a run keeps the earlier versions of what it replaces. rclone writes a replaced file
    // in place: a stopped copy removes it with its own half, a cut-off one leaves the half under
    // its name. Given a folder of its own (kKeptAsidePrefix and a token, in the folder the
    // run writes into), rclone first moves the earlier version there; once the run has ended it
    // is removed where the run wrote that file whole, and put back everywhere else.
    struct KeptAside {
        // The fs the run writes into, as rclone takes it; the kept files lie below folderFs at
        // their paths below it.
        QString dstFs;
        QString folderFs;
        // What tells a whole new version: a file's source below srcFs at the same path, or, for
        // a single file's copy, srcFile below srcFs whatever the path.
        QString srcFs;
        QString srcFile;
        std::function<QString(const QString &path)> shownAs;
        std::optional<ConnectionInfo> connection;
        // While a server that went away is started again, its first request is tried again for
        // as long as this says (not at all when it is empty).
        std::function<bool()> keepTrying;
        // The run moves its files: rclone removes a source only once its new version is whole,
        // so a written file whose source is gone is whole.
        bool movesSource = false;
    };
    // A kept-aside folder for a run writing into `folderFs` (an fs), or nullopt when that
    // destination cannot move a file on the server (the run goes without: rclone would refuse
    // it).
    static QCoro::Task<std::optional<QString>>
    keptFolderFor(QString folderFs, QString token, std::optional<ConnectionInfo> connection);
    // The kept-aside folder of a run's token in `folderFs`, without asking the server.
    static QString keptFolderIn(const QString &folderFs, const QString &token);
    // A token no other run of this program uses.
    static QString newToken();

    struct KeptOutcome {
        QStringList restored; // the earlier version is back under its name
        QStringList left;     // could not be put back: still in the kept-aside folder
        QString folderFs;
        // What rclone moved aside: it counts those bytes as transferred.
        qint64 keptBytes = 0;
        // How many files it moved aside: a move's row counts rclone's moves on the server as
        // files it carried, and these among them.
        qint64 keptFiles = 0;
        bool isEmpty() const { return restored.isEmpty() && left.isEmpty(); }
        // Takes the moves aside out of the group's figures, which then say what the run wrote.
        void discountFrom(JobGroupInfo &group) const;
        QString note() const;
    };
    // Once the run has ended: `succeeded` for a run rclone reports done without error. Nothing is
    // ever deleted but a kept file whose new version is whole under its name.
    static QCoro::Task<KeptOutcome> settleKept(KeptAside kept, bool succeeded);
};
