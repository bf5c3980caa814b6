/*
 * Turns what the job editor holds into rows to store and jobs to run, and a stored job back into
 * editor values. While editing, numbers live as text and exclusion rules as a tree;
 * buildConfigJson folds both into options and returns the JSON that saveRequest, runJobs and
 * dryRunJobs copy into each job they build. The checks leave the draft unchanged and report the
 * first problem they meet. loadJob reads the parent and addChildren the further destinations; both
 * append to lists, so they expect a fresh draft.
 */
#include "core/jobs/job_draft.h"

#include "core/jobs/job_limits.h"
#include "core/jobs/job_places.h"

#include <QRegularExpression>

namespace {

const QString kDraftTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Eighteen digits always fit a qint64, so the conversion cannot overflow. " +12 " gives 12 and
// "-3" gives -3, since no range is tested here; an empty text or "1.5" gives nothing.
std::optional<qint64> wholeNumber(const QString &text) {
    static const QRegularExpression integer(QStringLiteral(R"(^[+-]?\d{1,18}$)"));
    const QString trimmed = text.trimmed();
    if (!integer.match(trimmed).hasMatch())
        return std::nullopt;
    return trimmed.toLongLong();
}

// Letters are compared by code, so "é" is refused although QChar::isLetter would accept it.
bool isNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
           u == '-' || u == '(' || u == ')' || c.isSpace();
}

Job transientJob(const QString &title, qint64 type, const std::optional<QString> &srcRemote,
                 const QString &srcPath, const std::optional<QString> &dstRemote,
                 const QString &dstPath, const QString &configJson, const QString &time,
                 bool child) {
    Job job;
    job.title = title;
    job.type = type;
    job.lastUpdated = time;
    job.created = time;
    job.srcRemote.setOptional(srcRemote);
    job.srcPath = srcPath;
    job.dstRemote.setOptional(dstRemote);
    job.dstPath = dstPath;
    job.configJson = configJson;
    job.isChildJob = child ? QStringLiteral("true") : QStringLiteral("false");
    return job;
}

} // namespace

QString jobDialogModeName(JobDialogMode mode) {
    switch (mode) {
    case JobDialogMode::add:
        return QStringLiteral("JobDialogMode.add");
    case JobDialogMode::edit:
        return QStringLiteral("JobDialogMode.edit");
    case JobDialogMode::oneTime:
        return QStringLiteral("JobDialogMode.oneTime");
    }
    return QString();
}

// For example "Job_20240131_090507". It uses only characters that filterName keeps, and two calls
// within the same second give the same name.
QString JobDraft::newJobName(const QDateTime &now) {
    return QStringLiteral("Job_") + now.toString(QStringLiteral("yyyyMMdd_HHmmss"));
}

// Filtering comes before the cut, so dropped characters do not use up the length: "a/b:c" becomes
// "abc".
QString JobDraft::filterName(const QString &text) {
    QString kept;
    for (const QChar c : text) {
        if (isNameCharacter(c))
            kept.append(c);
    }
    return kept.left(kMaxNameLength);
}

// An unset remote reads "-" and a set one "+" and its name, so unset and empty stay distinct. The
// zero character keeps neighbouring fields apart: "ab" and "c" do not read like "a" and "bc".
// Number texts count as typed, so "4" and "04" differ.
QString JobDraft::fingerprint() const {
    QStringList parts{name,
                      type == JobDialogType::copy ? QStringLiteral("copy") : QStringLiteral("sync"),
                      sourceRemote ? QLatin1Char('+') + *sourceRemote : QStringLiteral("-"),
                      sourcePath,
                      destinationRemote ? QLatin1Char('+') + *destinationRemote
                                        : QStringLiteral("-"),
                      destinationPath,
                      options.toJsonText(),
                      transfersText,
                      multiThreadStreamsText,
                      checkersText,
                      retriesText};
    for (const ExtraDestination &extra : extraDestinations)
        parts << extra.remote << extra.path;
    parts << filters.customRules() << QStringLiteral("|") << filters.enabledRules();
    return parts.join(QChar(0));
}

ScheduleFields::Texts JobDraft::scheduleTexts() const {
    return {options.minutes, options.hours, options.daysOfWeek, options.daysOfMonth,
            options.months};
}

// The direction matters only for a sync; any syncDirection other than 1 counts as one-way.
qint64 JobDraft::typeCode() const {
    if (type == JobDialogType::copy)
        return 9;
    return options.syncDirection == 1 ? 8 : 7;
}

// Changes options as it goes and stops at the first bad number, leaving earlier ones written: with
// transfers "6" and streams "x", options.transfers is already 6 when it returns nothing. The
// problem, if wanted, carries the text as typed.
std::optional<QString> JobDraft::buildConfigJson(JobDraftProblem *problem) {
    using NumberField = JobDraftProblem::NumberField;
    // The entries refer to the draft's own members, so the loop below writes straight into
    // options.
    const struct {
        const QString &text;
        qint64 &into;
        NumberField field;
    } numbers[] = {
        {transfersText, options.transfers, NumberField::transfers},
        {multiThreadStreamsText, options.multiThreadStreams, NumberField::multiThreadStreams},
        {checkersText, options.numEqualityCheckers, NumberField::checkers},
        {retriesText, options.retries, NumberField::retries}};
    for (const auto &number : numbers) {
        const auto value = wholeNumber(number.text);
        if (!value) {
            if (problem)
                *problem = JobDraftProblem{JobDraftProblem::Kind::notWholeNumber, number.field,
                                           std::nullopt, number.text};
            return std::nullopt;
        }
        number.into = *value;
    }
    options.minutes = ScheduleFields::clean(options.minutes);
    options.hours = ScheduleFields::clean(options.hours);
    options.daysOfWeek = ScheduleFields::clean(options.daysOfWeek);
    options.daysOfMonth = ScheduleFields::clean(options.daysOfMonth);
    options.months = ScheduleFields::clean(options.months);
    options.excludeRules = filters.customRules();
    options.excludeRulesEnabled = filters.enabledRules();
    // The record names the first destination only. Jobs for extra destinations carry the same
    // record and differ in their dstRemote and dstPath.
    options.source = sourceRemote;
    options.sourcePath = sourcePath;
    options.target = destinationRemote;
    options.targetPath = destinationPath;
    return options.toJsonText();
}

std::optional<JobDraftProblem> JobDraft::checkForSave() const {
    using Kind = JobDraftProblem::Kind;
    if (name.trimmed().isEmpty())
        return JobDraftProblem{Kind::nameEmpty, std::nullopt, std::nullopt, QString()};
    if (const auto limits = checkForRun())
        return limits;
    // Schedule texts are tested only when they would be used, so unfinished ones do not block a
    // save while scheduling is off.
    if (mode != JobDialogMode::oneTime && options.enableScheduling) {
        const ScheduleFields::Texts texts{options.minutes, options.hours, options.daysOfWeek,
                                          options.daysOfMonth, options.months};
        if (const auto schedule = ScheduleFields::check(texts)) {
            using ScheduleKind = ScheduleFields::Problem::Kind;
            const Kind kind = schedule->kind == ScheduleKind::allEmpty ? Kind::scheduleAllEmpty
                              : schedule->kind == ScheduleKind::rangeStartAboveEnd
                                  ? Kind::scheduleRangeStartAboveEnd
                              : schedule->kind == ScheduleKind::unfinished
                                  ? Kind::scheduleUnfinished
                                  : Kind::scheduleNotValid;
            return JobDraftProblem{kind, std::nullopt, schedule->field, schedule->text};
        }
    }
    return std::nullopt;
}

// Each destination is compared with the source, but not with the other destinations. The first
// destination heads the list, so its overlap is reported before that of an extra one.
std::optional<JobDraftProblem> JobDraft::checkForRun() const {
    using Kind = JobDraftProblem::Kind;
    const JobPlace source{sourceRemote, sourcePath};
    QList<JobPlace> destinations{{destinationRemote, destinationPath}};
    for (const ExtraDestination &extra : extraDestinations)
        destinations.append({extra.remote, extra.path});
    for (const JobPlace &destination : destinations)
        if (JobPlace::overlap(source, destination))
            return JobDraftProblem{Kind::placesOverlap, std::nullopt, std::nullopt,
                                   destination.shown(), source.shown()};
    if (options.maxSizeEnabled && !JobLimits::isValidSize(options.maxSize.trimmed()))
        return JobDraftProblem{Kind::sizeLimit, std::nullopt, std::nullopt, options.maxSize};
    if (options.maxAgeEnabled && !JobLimits::isValidAge(options.maxAge.trimmed()))
        return JobDraftProblem{Kind::ageLimit, std::nullopt, std::nullopt, options.maxAge};
    if (options.maxDepthEnabled && !JobLimits::depth(options.maxDepth.trimmed()))
        return JobDraftProblem{Kind::depthLimit, std::nullopt, std::nullopt, options.maxDepth};
    return std::nullopt;
}

JobStore::SaveRequest JobDraft::saveRequest(const QString &configJson,
                                            const QString &saveTime) const {
    JobStore::SaveRequest request;
    const qint64 code = typeCode();
    Job parent;
    parent.title = name;
    parent.type = code;
    parent.lastUpdated = saveTime;
    // Edit mode alone is not enough: without a stored id the request carries neither an edited id
    // nor kept children.
    const bool edited = mode == JobDialogMode::edit && editedJob && editedJob->id.hasValue();
    // An edit keeps the day the job was made (lastExecution is not written, so it stays too).
    const QString madeAt = edited ? editedJob->created.valueOr(QString()) : QString();
    const QString createdAt = madeAt.isEmpty() ? saveTime : madeAt;
    parent.created = createdAt;
    parent.srcRemote.setOptional(sourceRemote);
    parent.srcPath = sourcePath;
    parent.dstRemote.setOptional(destinationRemote);
    parent.dstPath = destinationPath;
    parent.configJson = configJson;
    parent.connectionName.setOptional(connectionName);
    request.parent = parent;
    if (edited) {
        request.editedId = editedJob->id.value();
        request.keptChildIds = keptChildIds;
    }
    // When a job made on 1 January is edited on 5 March, a destination with a jobId keeps that id
    // and the January date, while one added now gets the March date and no id. Outside an edit,
    // ids held by the draft are dropped.
    for (const ExtraDestination &extra : extraDestinations) {
        Job child;
        child.title = name;
        child.type = code;
        child.lastUpdated = saveTime;
        // A destination the job already had was made with it.
        child.created = edited && extra.jobId ? createdAt : saveTime;
        child.srcRemote.setOptional(sourceRemote);
        child.srcPath = sourcePath;
        child.dstRemote = extra.remote;
        child.dstPath = extra.path;
        child.configJson = configJson;
        child.connectionName.setOptional(connectionName);
        request.children.append({child, edited ? extra.jobId : std::nullopt});
    }
    return request;
}

// The draft's name is not used. Extra destinations share a title such as "Job_2024-03-05
// 10:20:30", while the main job's title has the ISO form with milliseconds.
QList<Job> JobDraft::runJobs(const QString &configJson, const QDateTime &now) const {
    const QString saveTime = now.toString(kDraftTimeFormat);
    const QString iso = now.toString(Qt::ISODateWithMs);
    QList<Job> jobs;
    for (const ExtraDestination &extra : extraDestinations) {
        Job job = transientJob(QStringLiteral("Job_") + saveTime, typeCode(), sourceRemote,
                               sourcePath, extra.remote, extra.path, configJson, saveTime, true);
        job.id = -1;
        jobs.append(job);
    }
    Job main = transientJob(QStringLiteral("Job_") + iso, typeCode(), sourceRemote, sourcePath,
                            destinationRemote, destinationPath, configJson, iso, false);
    main.id = -1;
    jobs.append(main);
    return jobs;
}

// Unlike runJobs, this keeps the draft's name as title, puts the main destination first and sets
// no id.
QList<Job> JobDraft::dryRunJobs(const QString &configJson, const QDateTime &now) const {
    const QString saveTime = now.toString(kDraftTimeFormat);
    QList<Job> jobs;
    jobs.append(transientJob(name, typeCode(), sourceRemote, sourcePath, destinationRemote,
                             destinationPath, configJson, saveTime, false));
    for (const ExtraDestination &extra : extraDestinations)
        jobs.append(transientJob(name, typeCode(), sourceRemote, sourcePath, extra.remote,
                                 extra.path, configJson, saveTime, true));
    return jobs;
}

void JobDraft::loadJob(const Job &job) {
    editedJob = job;
    JobOptions::readInto(job.configJson.valueOr(QStringLiteral("{}")), options);
    // The places come from the options record, not from the row's own columns. An absent and an
    // empty remote both end up unset.
    sourceRemote = options.source.value_or(QString());
    if (sourceRemote && sourceRemote->isEmpty())
        sourceRemote.reset();
    sourcePath = options.sourcePath;
    destinationRemote = options.target.value_or(QString());
    if (destinationRemote && destinationRemote->isEmpty())
        destinationRemote.reset();
    destinationPath = options.targetPath;
    // The rules must be in the tree before checkEnabledRules runs, because it checks existing
    // nodes by name; a rule appended later would miss its saved state.
    for (const QString &rule : options.excludeRules)
        filters.appendCustomRule(rule);
    name = job.title.valueOr(QString());
    // buildConfigJson overwrites the numbers in options from these texts, so without this step the
    // draft's default texts would replace the saved values.
    transfersText = QString::number(options.transfers);
    multiThreadStreamsText = QString::number(options.multiThreadStreams);
    checkersText = QString::number(options.numEqualityCheckers);
    retriesText = QString::number(options.retries);
    filters.checkEnabledRules(options.excludeRulesEnabled);
    filters.updateIndeterminateState();
    // A missing type counts as 7, and both 7 and 8 load as a sync; typeCode tells them apart again
    // from options.syncDirection.
    type = job.type.valueOr(7) == 9 ? JobDialogType::copy : JobDialogType::sync;
}

// Destinations are appended, so a second call would list them twice, whereas keptChildIds is
// replaced. Each child must have an id, which saveRequest later uses to match it to its row.
void JobDraft::addChildren(const JobStore::ChildJobs &children) {
    for (const Job &child : children.children)
        extraDestinations.append({child.dstRemote.valueOr(QString()),
                                  child.dstPath.valueOr(QString()), child.id.value()});
    keptChildIds = children.unreadable;
}
