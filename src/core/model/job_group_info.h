#pragma once

#include "core/base/speed_calculator.h"
#include "core/model/job_group_type.h"
#include "core/model/stats_item.h"
#include "core/model/transferred_item.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What the program knows about one followed server job (the rclone stats group "job/<id>").
// Shared by reference between the registry, the transfers list and the job monitor, and changed in
// place on the UI thread.
class JobGroupInfo {
public:
    static constexpr int kMaxTransferredByName = 100;

    JobGroupInfo(QString jobGroupIdString, QString srcRemote, QString srcPath, QString dstRemote,
                 QString dstPath, JobGroupType jobGroupType, QDateTime startTime, bool visible,
                 qint64 initialTotalBytes = 0, double initialTransferTime = 0.0,
                 qint64 initialErrors = 0);

    QString jobGroupIdString;
    QString srcRemote;
    QString srcPath;
    QString dstRemote;
    QString dstPath;
    JobGroupType jobGroupType;
    QDateTime startTime;
    bool visible;
    bool errorReported = false;
    bool isExpanded = true;
    qint64 bytes = 0;
    double speed = 0;
    qint64 totalBytes = 0;
    qint64 totalTransfers = 0;
    qint64 transfers = 0;
    double transferTime = 0;
    qint64 errors = 0;
    // What a sync deleted in its destination: files and folders (rclone's own counts).
    qint64 deletes = 0;
    qint64 deletedDirs = 0;
    QString lastError;
    std::optional<qint64> savedJobId;
    bool isFinished = false;
    bool isCancelJob = false;
    bool filterVisible = true;
    SpeedCalculator speedCalculator;
    // Files reported transferred, least recently reported first, one per name.
    QList<TransferredItem> transferredByName;
    // Files seen in progress, most recently seen first, one per name.
    QList<TransferredItem> transferredList;
    // Every file the job was seen writing and not yet seen complete, by name, with its source's
    // size: what a run cut off may have left short. Grows with what the job transfers, never with
    // what its destination holds, and is not capped like the lists above.
    QHash<QString, qint64> unsettledFiles;
    // When the server says it started the job, as it says it (on the server's clock); empty
    // until a status answer gave it.
    QString serverStartTime;

    // What a completion step counted that rclone's statistics leave out (a folder moved in one
    // step, deletes rclone under-counts): later statistics never count less.
    qint64 settledTransfers = 0;

    // Set when job/status reported the job failed: the job counts as failed whatever the counters
    // say (rclone can fail a job before it counts any error).
    bool failedByStatus = false;
    // Ended, but its completion step (a copied folder made, a moved one removed) still runs and
    // may change what the job did: until it is done the job does not read as having changed
    // nothing.
    bool completionPending = false;
    // Loaded from the database: a finished group of an earlier run.
    bool fromHistory = false;
    // The database row this run wrote for this very group; a later job with the same id text is a
    // different group and gets a row of its own.
    std::optional<qint64> storedRowId;
    // The single-item source name was appended already (done at most once).
    bool sourceNameExtended = false;

    // A group loaded from the database reads its files only when they are needed (its row is
    // expanded, or files are added to it); until then `transferredByName` is empty and the two
    // figures below stand for the stored files.
    enum class StoredFiles { inMemory, notRead, reading };
    StoredFiles storedFiles = StoredFiles::inMemory;
    bool storedHasFiles = false;
    qint64 storedFailedFiles = 0;
    bool storedFilesPending() const { return storedFiles != StoredFiles::inMemory; }
    // Whether the group has reported files, read or still in the database.
    bool hasTransferredFiles() const;

    QString jobGroupTypeText() const { return JobGroupTypes::displayText(jobGroupType); }
    // The server job id after "job/"; nullopt when the id text has another form.
    std::optional<qint64> jobId() const;
    static std::optional<qint64> parseJobId(const QString &jobGroupIdString);
    // The stats group of a server job: "job/" and its id.
    static QString groupIdString(qint64 jobId) { return QStringLiteral("job/%1").arg(jobId); }

    double currentSpeedBps() const { return speedCalculator.speed; }
    // "HH:MM:SS", hours not wrapped at 24.
    QString transferTimeDisplay() const;

    // Applies one core/stats answer.
    void updateStats(const StatsItem &stats);
    // Records one file seen in progress.
    void addTransferredItem(const TransferredItem &item);

    int indexOfTransferred(const QString &name) const;
    // Puts a reported file last (the most recent report), keeping at most 100.
    void putTransferred(const TransferredItem &item);

    // The number of files (in progress or reported, read or still in the database) that carry an
    // error text.
    int filesWithErrors() const;
};

using JobGroupInfoPtr = std::shared_ptr<JobGroupInfo>;
