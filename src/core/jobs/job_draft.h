#pragma once

#include "core/db/job.h"
#include "core/jobs/filter_tree.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_store.h"
#include "core/jobs/schedule_fields.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

enum class JobDialogMode { add, edit, oneTime };
enum class JobDialogType { copy, sync };

// "JobDialogMode.add", ... (the usage event's form).
QString jobDialogModeName(JobDialogMode mode);

// One destination beyond the first.
struct ExtraDestination {
    QString remote;
    QString path;
    // The child job it was loaded from.
    std::optional<qint64> jobId;

    bool operator==(const ExtraDestination &other) const = default;
};

// Why an action of the editor stopped before anything was stored or started.
struct JobDraftProblem {
    enum class Kind {
        nameEmpty,
        nameTaken,
        notWholeNumber, // `subject`: which number field
        sizeLimit,
        ageLimit,
        depthLimit,
        scheduleAllEmpty,
        scheduleNotValid,
        scheduleRangeStartAboveEnd,
        scheduleUnfinished,
        placesOverlap, // `text`: the destination, `place`: the source
    };
    enum class NumberField { transfers, multiThreadStreams, checkers, retries };

    Kind kind;
    std::optional<NumberField> numberField;
    std::optional<ScheduleFields::Field> scheduleField;
    QString text;
    QString place;
};

// Everything the job editor holds: what the user set, and the rows and records it becomes.
// Widgets change it and show it; the actions read it.
struct JobDraft {
    JobDialogMode mode = JobDialogMode::add;
    // Changes only through the job type of the first step.
    JobDialogType type = JobDialogType::sync;
    QString name;
    std::optional<QString> sourceRemote;
    QString sourcePath;
    std::optional<QString> destinationRemote;
    QString destinationPath;
    QList<ExtraDestination> extraDestinations;
    // Flags, limit texts, schedule texts, rule lists (the numbers live in the texts below).
    JobOptions options = JobOptions::newJob();
    QString transfersText = QStringLiteral("4");
    QString multiThreadStreamsText = QStringLiteral("4");
    QString checkersText = QStringLiteral("8");
    QString retriesText = QStringLiteral("3");
    FilterTree filters;
    // The connection selected when the editor opened (null: none).
    std::optional<QString> connectionName;
    // The edited job, as stored.
    std::optional<Job> editedJob;
    // Its children that could not be read: kept as they are.
    QList<qint64> keptChildIds;

    static constexpr int kMaxNameLength = 80;
    // A new job's name: "Job_" and the local time as yyyyMMdd_HHmmss.
    static QString newJobName(const QDateTime &now);
    // The name field's filter: letters a-z and A-Z, digits, "_", "-", white space and
    // parentheses, at most 80 characters.
    static QString filterName(const QString &text);

    // Everything the user can change, as one text: two drafts that read the same hold the same.
    QString fingerprint() const;
    // The five schedule texts as typed.
    ScheduleFields::Texts scheduleTexts() const;

    // 9 for a copy; 8 for a two-way sync; 7 for a one-way sync.
    qint64 typeCode() const;

    // The options record as Save, Run and Dry run store it: the numbers parsed, the schedule
    // texts without blanks, the rule lists from the tree. A number field that is not a whole
    // number stops it.
    std::optional<QString> buildConfigJson(JobDraftProblem *problem = nullptr);
    // What Save refuses before touching the database: an empty name, a limit rclone would not
    // take (switched on), a schedule (switched on) that cannot run. The name's uniqueness is the
    // database's question.
    std::optional<JobDraftProblem> checkForSave() const;
    // What Run refuses before starting anything: a destination that is its source, holds it or
    // lies inside it, and the limits Save checks (a one-time run has no name or schedule of its
    // own).
    std::optional<JobDraftProblem> checkForRun() const;

    // The rows of a save (the time as yyyy-MM-dd HH:mm:ss).
    JobStore::SaveRequest saveRequest(const QString &configJson, const QString &saveTime) const;
    // The transient jobs of Run: one per extra destination, then the destination's.
    QList<Job> runJobs(const QString &configJson, const QDateTime &now) const;
    // The transient jobs of Dry run: the destination's, then one per extra destination.
    QList<Job> dryRunJobs(const QString &configJson, const QDateTime &now) const;

    // Reads a saved job's options record and name into the draft; its children come separately.
    // Throws JobOptionsError when the record cannot be read (what was read before stays).
    void loadJob(const Job &job);
    void addChildren(const JobStore::ChildJobs &children);
};
