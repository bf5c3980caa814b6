/*
 * Turns the saved jobs into table rows in two stages. setJobs() keeps the full list, indexes it by
 * id and works out the schedule cells; rebuildRows() then filters by connection, sorts the parents
 * and inserts the children of unfolded ones. Sorting and unfolding repeat just the second stage,
 * inside a model reset, so schedules are not computed again. The unfolded ids, the sort column and
 * the selected id are kept apart from the jobs and survive a reload.
 */
#include "gui/jobs/job_table_model.h"

#include "core/jobs/job_store.h"
#include "core/jobs/schedule_fields.h"
#include "core/l10n/app_localizations.h"
#include "gui/jobs/job_hint_style.h"
#include "gui/widgets/theme.h"

#include <QCollator>
#include <QFont>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>

namespace {

// Gives an option as text whatever its JSON type. A string comes back as it is; another value is
// wrapped in an object and cut out again: 5 becomes {"v":5}, and dropping the first five
// characters and the last one leaves "5". An array [1,2] gives "[1,2]" the same way. Missing and
// null values give an empty text.
QString jobTableOptionText(const QJsonObject &options, const char *key) {
    const QJsonValue value = options.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return QString();
    if (value.isString())
        return value.toString();
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("v"), value}})
                                 .toJson(QJsonDocument::Compact))
        .mid(5)
        .chopped(1);
}

// An unknown code gives an empty text, which sortKey() then places last.
QString jobTypeText(qint64 code) {
    const auto t = AppLocalizations::of();
    return code == 7   ? t.sync()
           : code == 8 ? QStringLiteral("Bi-sync")
           : code == 9 ? t.copy()
                       : QString();
}

// Tells whether the job's own list text is filled; data() leaves the name and the source blank
// when it is not.
bool hasListText(const Job &job) {
    return !job.anotherAddTargetList.valueOr(QString()).isEmpty();
}

} // namespace

JobTableModel::JobTableModel(QObject *parent)
    : QAbstractTableModel(parent) {}

QString JobTableModel::shortTime(const QString &text) {
    // Below eight characters the length taken next would be negative. For "2024-05-17 08:30:00",
    // 19 characters, it is 11, which gives "05-17 08:30".
    if (text.size() < 8)
        return QString();
    return text.mid(5, text.size() - 8);
}

void JobTableModel::setJobs(const QList<Job> &jobs, const std::optional<QString> &connectionName,
                            const QDateTime &now) {
    beginResetModel();
    m_allJobs = jobs;
    m_connectionName = connectionName;
    m_indexById.clear();
    m_cells.clear();
    // The index covers children and other connections too, since listedIds() and jobById() look up
    // jobs that may have no row of their own. A job without an id is filed under 0.
    for (int i = 0; i < m_allJobs.size(); ++i)
        m_indexById.insert(m_allJobs.at(i).id.valueOr(0), i);
    for (const Job &job : std::as_const(m_allJobs)) {
        // Children get no entry in m_cells, so looking one up gives the defaults: not scheduled,
        // no children, no next run.
        if (job.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        Cells cells;
        // Missing or malformed JSON ends as an empty object, and the job then counts as
        // unscheduled.
        const QJsonObject options =
            QJsonDocument::fromJson(job.configJson.valueOr(QString()).toUtf8()).object();
        // Only a JSON boolean counts here; the text "true" would give false.
        cells.scheduled = options.value(QLatin1String("enableScheduling")).toBool(false);
        if (cells.scheduled) {
            const ScheduleFields::Texts texts{
                jobTableOptionText(options, "minutes"), jobTableOptionText(options, "hours"),
                jobTableOptionText(options, "daysOfWeek"),
                jobTableOptionText(options, "daysOfMonth"), jobTableOptionText(options, "months")};
            const QList<QDateTime> next = ScheduleFields::getNextRunTimes(texts, 1, 1, now);
            // With no next run the text stays empty: the cell is then blank instead of saying
            // unscheduled, and the job sorts last by this column.
            if (!next.isEmpty())
                cells.upcoming = next.first().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        }
        cells.hasChildren = !JobStore::childIdsOf(job).value_or(QList<qint64>()).isEmpty();
        m_cells.insert(job.id.valueOr(0), cells);
    }
    // Must come after both loops: the sort by next run reads m_cells, and unfolding reads
    // m_indexById.
    rebuildRows();
    endResetModel();
}

bool JobTableModel::isSortable(int column) {
    // The initial sort column of -1 fails this test as well, so until a header is chosen the
    // parents keep the order they were given in.
    return column != expander && column != history && column >= 0 && column < columnTotal;
}

QString JobTableModel::sortKey(const Job &job) const {
    const auto t = AppLocalizations::of();
    const auto placeText = [](const DbField<QString> &remote, const DbField<QString> &path) {
        return remote.valueOr(QString()) + QLatin1Char(':') + path.valueOr(QString());
    };
    switch (m_sortColumn) {
    case name:
        return job.title.valueOr(QString());
    case type:
        return jobTypeText(job.type.valueOr(0));
    case source:
        return placeText(job.srcRemote, job.srcPath);
    case destination:
        return placeText(job.dstRemote, job.dstPath);
    case upcoming:
        // Times as "yyyy-MM-dd HH:mm" sort as text.
        return m_cells.value(job.id.valueOr(0)).upcoming;
    case lastExecution:
        // The stored text is compared, not the shortened one in the cell, so the year counts: a
        // run of 2023-12-30 comes before one of 2024-01-02 in ascending order.
        return job.lastExecution.valueOr(QString());
    case created:
        return job.created.valueOr(QString());
    default:
        return QString();
    }
}

void JobTableModel::sort(int column, Qt::SortOrder order) {
    // A request for another column changes nothing, and the previous order stays.
    if (!isSortable(column))
        return;
    beginResetModel();
    m_sortColumn = column;
    m_sortOrder = order;
    rebuildRows();
    endResetModel();
}

// Searches the visible rows only: a child of a folded parent gives -1, though jobById() still
// finds it.
int JobTableModel::rowOf(qint64 id) const {
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).id.valueOr(0) == id)
            return row;
    }
    return -1;
}

// Builds m_rows afresh from the full list. The number of rows can change, so the caller must wrap
// the call in beginResetModel() and endResetModel().
void JobTableModel::rebuildRows() {
    m_rows.clear();
    QList<Job> parents;
    for (const Job &job : std::as_const(m_allJobs)) {
        if (job.isChildJob.valueOr(QString()) == QLatin1String("true"))
            continue;
        // With no connection chosen, only jobs whose connection name is null belong; an empty name
        // is still a value and does not match.
        const bool belongs = m_connectionName ? job.connectionName.value() == m_connectionName
                                              : !job.connectionName.hasValue();
        if (belongs)
            parents.append(job);
    }
    if (isSortable(m_sortColumn)) {
        QCollator collator;
        // Digits compare as numbers, so "Job 2" comes before "Job 10".
        collator.setNumericMode(true);
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Each key is computed once here, not again in every comparison.
        QList<QPair<QString, Job>> keyed;
        keyed.reserve(parents.size());
        for (const Job &job : std::as_const(parents))
            keyed.append({sortKey(job), job});
        // A stable sort keeps jobs with equal keys in their incoming order. Descending order flips
        // the comparison, not the finished list, so ties and blanks keep their places: "", "a",
        // "b" becomes "b", "a", "".
        std::stable_sort(keyed.begin(), keyed.end(), [&](const auto &a, const auto &b) {
            // A job without a value (no next run, never run) comes last either way.
            if (a.first.isEmpty() || b.first.isEmpty())
                return !a.first.isEmpty() && b.first.isEmpty();
            const int order = collator.compare(a.first, b.first);
            return m_sortOrder == Qt::AscendingOrder ? order < 0 : order > 0;
        });
        parents.clear();
        for (const auto &entry : std::as_const(keyed))
            parents.append(entry.second);
    }
    for (const Job &job : std::as_const(parents)) {
        m_rows.append(job);
        // Children are added after sorting, in the order of the parent's list, so they stay under
        // their parent. They are not checked against the connection.
        if (m_expanded.contains(job.id.valueOr(0))) {
            for (qint64 id : listedIds(job))
                m_rows.append(m_allJobs.at(m_indexById.value(id)));
        }
    }
}

// Dropping unknown ids is what makes the lookups by id safe to index with: QHash::value() gives 0
// for a missing key, which would bring in the first job instead. A list of 4, 9, 12 with 9 deleted
// gives 4, 12.
QList<qint64> JobTableModel::listedIds(const Job &job) const {
    QList<qint64> ids;
    for (qint64 id : JobStore::childIdsOf(job).value_or(QList<qint64>())) {
        if (m_indexById.contains(id))
            ids.append(id);
    }
    return ids;
}

std::optional<Job> JobTableModel::jobById(qint64 id) const {
    const auto it = m_indexById.constFind(id);
    if (it == m_indexById.constEnd())
        return std::nullopt;
    return m_allJobs.at(*it);
}

void JobTableModel::toggleExpanded(qint64 parentId) {
    beginResetModel();
    // remove() returns false when the id was not there, so one call both tests and folds.
    if (!m_expanded.remove(parentId))
        m_expanded.insert(parentId);
    rebuildRows();
    endResetModel();
}

void JobTableModel::setSelectedJobId(qint64 id) {
    m_selectedJobId = id;
    // Only the background depends on the selection, so a repaint is enough and the view keeps its
    // state. An empty table has no valid index to announce.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnTotal - 1),
                           {Qt::BackgroundRole});
}

int JobTableModel::rowCount(const QModelIndex &parent) const {
    // A table has no rows below a cell, so a valid parent gives 0.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int JobTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(Column::columnTotal);
}

QVariant JobTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Job &job = m_rows.at(index.row());
    const qint64 id = job.id.valueOr(0);
    const bool child = job.isChildJob.valueOr(QString()) == QLatin1String("true");
    const Cells cells = m_cells.value(id);
    const auto t = AppLocalizations::of();
    switch (role) {
    case jobIdRole:
        return id;
    case isChildRole:
        return child;
    case hasChildrenRole:
        return cells.hasChildren;
    case isExpandedRole:
        return m_expanded.contains(id);
    case isScheduledRole:
        return cells.scheduled;
    case sourceRemoteRole:
        return job.srcRemote.valueOr(QString());
    case destinationRemoteRole:
        return job.dstRemote.valueOr(QString());
    case extraRemotesRole: {
        QStringList remotes;
        // The extra remotes are the destination remotes of the listed children, whether or not the
        // parent is unfolded.
        for (qint64 extra : listedIds(job))
            remotes.append(m_allJobs.at(m_indexById.value(extra)).dstRemote.valueOr(QString()));
        return remotes;
    }
    case arrowRole: {
        const qint64 type = job.type.valueOr(0);
        // Two-way for code 8, one-way for 7 and 9. Another code gives an empty text, and the name
        // delegate then leaves out the arrow and its space.
        return type == 8                ? QStringLiteral("\u21c4")
               : type == 7 || type == 9 ? QStringLiteral("\u2192")
                                        : QString();
    }
    case Qt::DecorationRole:
        if (index.column() == expander && cells.hasChildren)
            return QIcon(m_expanded.contains(id)
                             ? QStringLiteral(":/nimbara/jobs/icons/expand_more.svg")
                             : QStringLiteral(":/nimbara/jobs/icons/chevron_right.svg"));
        if (index.column() == history)
            return QIcon(QStringLiteral(":/nimbara/jobs/icons/history.svg"));
        return {};
    case Qt::BackgroundRole:
        if (id == m_selectedJobId) {
            // A tint the theme's own text reads well on: light text needs a dark one.
            const QColor primary = Theme::instance()->colors().primary;
            return Theme::instance()->brightness() == Brightness::dark ? primary.darker(250)
                                                                       : primary.lighter(170);
        }
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == created || index.column() == history || index.column() == expander)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole:
        // The underline sets apart cells that hold a next run from blank and unscheduled ones.
        if (index.column() == upcoming && !cells.upcoming.isEmpty()) {
            QFont font;
            font.setUnderline(true);
            return font;
        }
        return {};
    // Both roles go on to the column switch below, where each column decides whether its tooltip
    // repeats the text.
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        break;
    default:
        return {};
    }
    const auto placeText = [](const DbField<QString> &remote, const DbField<QString> &path) {
        return remote.valueOr(QString()) + QLatin1Char(':') + path.valueOr(QString());
    };
    switch (Column(index.column())) {
    case expander:
        return {};
    case history:
        return role == Qt::ToolTipRole ? QVariant(t.history()) : QVariant();
    case name:
        // An empty name also keeps the name delegate from drawing the icons and the schedule mark,
        // so such a row has a bare name cell.
        return hasListText(job) ? job.title.valueOr(QString()) : QString();
    case type:
        return role == Qt::ToolTipRole ? QVariant() : QVariant(jobTypeText(job.type.valueOr(0)));
    case source:
        return job.srcRemote.hasValue() && hasListText(job) ? placeText(job.srcRemote, job.srcPath)
                                                            : QString();
    case destination:
        // Unlike the source, the destination does not depend on the list text, so a row with a
        // blank name and source still says where it copies to.
        return job.dstRemote.hasValue() ? placeText(job.dstRemote, job.dstPath) : QString();
    case upcoming:
        if (child || role == Qt::ToolTipRole)
            return {};
        // A scheduled job without a next run shows an empty cell here, while an unscheduled one
        // shows the word for it.
        return cells.scheduled ? cells.upcoming : t.unscheduled();
    case lastExecution:
        // A job without a last execution passes an empty text, which shortTime() returns as empty.
        return role == Qt::ToolTipRole ? QVariant()
                                       : shortTime(job.lastExecution.valueOr(QString()));
    case created:
        return role == Qt::ToolTipRole ? QVariant() : shortTime(job.created.valueOr(QString()));
    // Not a real column, just the count; naming it lets the switch cover the whole enum without a
    // default.
    case columnTotal:
        break;
    }
    return {};
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    // Alignment is answered before the role check below, which lets only the display text through.
    if (role == Qt::TextAlignmentRole)
        return section == created || section == history ? int(Qt::AlignCenter)
                                                        : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    const auto t = AppLocalizations::of();
    switch (Column(section)) {
    case expander:
        return QString();
    case name:
        return t.jobName();
    case type:
        return t.jobType();
    case source:
        return t.source();
    case destination:
        return t.destination();
    // Two lines: their dates are short, the titles long in several languages, and the width
    // goes to the places.
    case upcoming:
        return twoLineJobTitle(t.upcomingSchedule());
    case lastExecution:
        return twoLineJobTitle(t.lastExecution());
    case created:
        return t.createdAt();
    case history:
        return t.history();
    case columnTotal:
        break;
    }
    return {};
}
