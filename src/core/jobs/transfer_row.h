#pragma once

#include "core/model/job_group_info.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Status of a row of the transfers list; the order picks the status icon.
enum class TransferJobStatus {
    queued,
    running,
    successOperated,
    successNoOperation,
    failed,
    canceled
};

struct TransferJobStatusInfo {
    TransferJobStatus status = TransferJobStatus::queued;
    // The status column's text (fixed English: "Queued", "Running", "Success", ...).
    QString label;
    bool isError = false;
    QString detail;

    // The status tooltip.
    QString getStatusExplain() const;
};

// Which rows the transfers list shows; the order is the filter menu's order.
enum class TransfersFilter { all, running, failedOrCanceled, success };

// One row of the transfers list: a job group, or one file of an expanded group.
struct TransferJob {
    qint64 jobId = 0;
    QString jobType;
    QString srcRemotePath;
    QString dstRemotePath;
    qint64 bytes = 0;
    qint64 totalBytes = 0;
    double speed = 0;
    QString name;
    bool isChild = false;
    bool isExpanded = false;
    QDateTime startTime;
    QString error;
    qint64 totalFiles = 0;
    qint64 receivedFiles = 0;
    bool isFinish = false;
    // The group the row was built from. Rows read it rather than looking the id text up, so the
    // rows of a stored group never pick up a later job that reuses its id.
    JobGroupInfoPtr group;
    // The status as it was when the row was built. The group changes on after that (its
    // completion step ends, a stop is recorded) while the row's figures stay what they were: read
    // together they would tell something that never was, such as "No Changes" for a copied empty
    // folder whose count had not reached the row yet.
    std::optional<TransferJobStatusInfo> builtStatus;

    // builtStatus where the row has one, else what its figures and group say now.
    TransferJobStatusInfo getStatusInfo() const;
    TransferJobStatusInfo currentStatus() const;

    QString displaySpeed() const;
    QString displaySize() const;
    QString receivedSize() const;
    QString displayPercentage() const;
    // 0 to 1.
    double getProgress() const;
    QString getFiles() const;
    QString getRemainingTime() const;
    QString getFormattedStartTime() const;
    // "#" and the job id, then when the job started: the time of day for a job of `today`, else
    // its date. The server numbers its jobs from 1 again after every start, so the id alone
    // names several groups.
    QString getJobNumber(const QDate &today) const;
    QString getSrcRemotePath() const;
    QString getDstRemotePath() const;
    // Whether speed, time left and percentage mean anything for this job type.
    bool showsProgress() const;
    QString toString() const;
};

// The number of error marks of a group: its files with an error text plus one for an error
// count above 0 (nothing when it has no reported files), plus one for a failed job/status.
int countErrorMarks(const JobGroupInfo &group);

// Whether a status passes the filter.
bool statusPassesFilter(TransferJobStatus status, TransfersFilter filter);
// Whether the row is shown under the filter (the groups' filterVisible holds the filter outcome).
bool matchesTransferJob(const TransferJob &row, TransfersFilter filter);
