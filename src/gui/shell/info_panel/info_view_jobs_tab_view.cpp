#include "gui/shell/info_panel/info_view_jobs_tab_view.h"

#include "core/base/file_size_formatter.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_group_manager.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/model/job_group_info.h"
#include "core/rc/api.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/info_panel/rebuild_limiter.h"
#include "gui/shell/info_panel/transfer_error_sheet.h"
#include "gui/shell/info_panel/transfer_table_delegate.h"
#include "gui/shell/info_panel/transfer_table_model.h"

#include <QDateTime>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QCoro::Task<void> askToCancelJob(qint64 jobId) {
    const QString message = AppLocalizations::of().cancellingJobMsg();
    auto dialog = askToStopJobs(nullptr, message, QString(), {jobId});
    const bool stop = co_await std::move(dialog);
    if (!stop)
        co_return;
    auto stopping = JobStatusNotifier::instance()->stopByUser(jobId);
    co_await std::move(stopping);
}

} // namespace

InfoViewJobsTabView::InfoViewJobsTabView(OpenSourceAndDestination openSourceAndDestination,
                                         QWidget *parent)
    : QWidget(parent)
    , m_openSourceAndDestination(std::move(openSourceAndDestination))
    , m_model(new TransferTableModel(this))
    , m_table(new QTableView(this))
    , m_empty(new QLabel(this))
    , m_stack(new QStackedWidget(this))
    , m_limiter(new RebuildLimiter(
          std::chrono::milliseconds(kRebuildIntervalMs), [this] { rebuild(); }, nullptr, this)) {
    setObjectName(QStringLiteral("transfersTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);

    m_empty->setObjectName(QStringLiteral("noJobs"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setText(AppLocalizations::of().noJobs());
    m_stack->addWidget(m_empty);

    m_table->setObjectName(QStringLiteral("transfersTable"));
    m_table->setModel(m_model);
    m_table->setItemDelegate(new TransferTableDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->setMouseTracking(true);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(TransferTableModel::kRowHeight);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->horizontalHeader()->setSectionsClickable(false);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_table->viewport()->installEventFilter(this);
    configureColumns();
    // Rows set anew from elsewhere than a rebuild: the columns follow them before the next paint.
    connect(m_model, &QAbstractItemModel::modelReset, this, &InfoViewJobsTabView::fitColumns);
    connect(m_table, &QTableView::doubleClicked, this,
            [this](const QModelIndex &index) { onJobRowDoubleTap(index.row()); });
    m_stack->addWidget(m_table);

    connect(JobTransferNotifier::instance(), &JobTransferNotifier::changed, this,
            &InfoViewJobsTabView::requestRebuild);
    connect(JobTransferNotifier::instance(), &JobTransferNotifier::groupsUpdated, this,
            &InfoViewJobsTabView::requestGroupUpdate);
    connect(JobStatusNotifier::instance(), &JobStatusNotifier::changed, this,
            &InfoViewJobsTabView::requestRebuild);
    // A row of today shows its time; once the day has changed, its date too ("#24 · 2026-12-16
    // 23:59"), which the job column must then hold.
    m_dayTimer = new QTimer(this);
    m_dayTimer->setSingleShot(true);
    m_dayTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_dayTimer, &QTimer::timeout, this, [this] {
        fitColumns();
        m_table->viewport()->update();
        followTheDay();
    });
    followTheDay();
    requestRebuild();
}

void InfoViewJobsTabView::followTheDay() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime next(now.date().addDays(1), QTime(0, 0, 1));
    m_dayTimer->start(std::chrono::milliseconds(std::max<qint64>(1000, now.msecsTo(next))));
}

void InfoViewJobsTabView::configureColumns() {
    // Status and the paths share what the other columns leave, so Time left, Speed and Cancel stay
    // in view in a window of the default size; each other column is as wide as its title and the
    // values its rows can show need.
    QHeaderView *header = m_table->horizontalHeader();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(32);
    for (int i = 0; i < TransferTableModel::ColumnCount; ++i)
        header->setSectionResizeMode(i, i == TransferTableModel::DestinationColumn
                                            ? QHeaderView::Stretch
                                            : QHeaderView::Fixed);
    fitColumns();
}

namespace {

// The narrowest cell that shows the explanation whole in the two lines the cell paints.
int explanationWidth(const QFont &font, const QString &text) {
    const auto fitsTwoLines = [&](int cell) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        int lines = 0;
        qreal widest = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(cell - 12);
            widest = std::max(widest, line.naturalTextWidth());
            ++lines;
        }
        layout.endLayout();
        // A little room to spare: the painted last line is measured again to be elided.
        return lines <= 2 && widest + 3 <= cell - 12;
    };
    int low = 40;
    int high = 600;
    if (fitsTwoLines(low))
        return low;
    if (!fitsTwoLines(high))
        return high;
    while (high - low > 1) {
        const int middle = (low + high) / 2;
        (fitsTwoLines(middle) ? high : low) = middle;
    }
    return high;
}

} // namespace

void InfoViewJobsTabView::fitColumns() {
    // The value columns first: what they take is what Status and the paths share.
    const int rows = std::min(m_model->rowCount(), 200);
    for (const int i :
         {int(TransferTableModel::ExpandColumn), int(TransferTableModel::JobColumn),
          int(TransferTableModel::ProgressColumn), int(TransferTableModel::PercentageColumn),
          int(TransferTableModel::TimeLeftColumn), int(TransferTableModel::SpeedColumn),
          int(TransferTableModel::CancelColumn)}) {
        const QString titleText = m_model->headerData(i, Qt::Horizontal).toString();
        // The job column is as wide as its type and number need once there are rows: a long
        // title elsewhere is better served by the room it leaves.
        int width =
            i == TransferTableModel::JobColumn && rows > 0 ? 0 : TransferTableModel::kWidths[i];
        // The title as the header itself needs it painted whole (its margins, no more).
        if (!titleText.isEmpty())
            width = std::max(width, m_table->horizontalHeader()->sectionSizeHint(i));
        for (int row = 0; row < rows; ++row)
            width = std::max(width, valueWidth(i, m_model->rowAt(row)));
        if (m_table->columnWidth(i) != width)
            m_table->setColumnWidth(i, width);
    }
    const QFontMetrics titles(m_table->horizontalHeader()->font());
    const int title =
        titles.horizontalAdvance(
            m_model->headerData(TransferTableModel::StatusColumn, Qt::Horizontal).toString()) +
        20;
    int need = std::max(TransferTableModel::kWidths[TransferTableModel::StatusColumn], title);
    QFont labelFont = m_table->font();
    labelFont.setPixelSize(12);
    const QFontMetrics labels(labelFont);
    QFont explainFont = m_table->font();
    explainFont.setPixelSize(10);
    QFont pathFont = m_table->font();
    pathFont.setPixelSize(13);
    const QFontMetrics paths(pathFont);
    // The source and the destination: the widest path each shows, and never under their titles.
    const auto titleOf = [&](int column) {
        return titles.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) +
               20;
    };
    // Status keeps its usual width at least; a path column 80 px, for paths not shown yet.
    const int statusLeast =
        std::max(TransferTableModel::kWidths[TransferTableModel::StatusColumn], title);
    const int sourceLeast = std::max(80, titleOf(TransferTableModel::SourceColumn));
    const int destinationLeast = std::max(80, titleOf(TransferTableModel::DestinationColumn));
    int sourceNeed = sourceLeast;
    int destinationNeed = destinationLeast;
    QSet<QString> measured;
    // Every status a row can pass through, so that the column does not change as a row moves
    // on (a row's status can change without the rows being set again).
    for (const TransferJobStatus status :
         {TransferJobStatus::queued, TransferJobStatus::running, TransferJobStatus::successOperated,
          TransferJobStatus::successNoOperation, TransferJobStatus::failed,
          TransferJobStatus::canceled}) {
        const QString explain = TransferJobStatusInfo{status, {}, false, {}}.getStatusExplain();
        measured.insert(explain);
        need = std::max(need, explanationWidth(explainFont, explain));
    }
    for (const char *label : {"Queued", "Running", "Success", "No Changes", "Failed", "Stopped"})
        need = std::max(need, labels.horizontalAdvance(QLatin1String(label)) + 16 + 24 + 8 + 2);
    for (int row = 0; row < std::min(m_model->rowCount(), 200); ++row) {
        const TransferJob &job = m_model->rowAt(row);
        const TransferJobStatusInfo info = job.getStatusInfo();
        // The chip: margins, the status mark, the label and its end.
        need = std::max(need, labels.horizontalAdvance(info.label) + 16 + 24 + 8 + 2);
        const QString explain = info.getStatusExplain();
        if (!measured.contains(explain)) {
            measured.insert(explain);
            need = std::max(need, explanationWidth(explainFont, explain));
        }
        sourceNeed = std::max(sourceNeed, paths.horizontalAdvance(job.getSrcRemotePath()) + 18);
        destinationNeed =
            std::max(destinationNeed, paths.horizontalAdvance(job.getDstRemotePath()) + 18);
    }
    // What the two path columns share: the viewport less the fixed columns but Status.
    int room = m_table->viewport()->width();
    for (int i = 0; i < TransferTableModel::ColumnCount; ++i)
        if (i != TransferTableModel::StatusColumn && i != TransferTableModel::SourceColumn &&
            i != TransferTableModel::DestinationColumn)
            room -= m_table->columnWidth(i);
    // Too little for all: the column that needs least is shown whole first, each of the others
    // gets an equal share of what is left (never less than its title), so no column is cut
    // while another is wider than its texts. The destination stretches over the rest.
    struct Share {
        int column;
        int floor;
        int need;
    };
    QList<Share> shares{{TransferTableModel::StatusColumn, statusLeast, need},
                        {TransferTableModel::SourceColumn, sourceLeast, sourceNeed},
                        {TransferTableModel::DestinationColumn, destinationLeast, destinationNeed}};
    std::sort(shares.begin(), shares.end(),
              [](const Share &a, const Share &b) { return a.need < b.need; });
    int left = room;
    for (qsizetype i = 0; i < shares.size(); ++i) {
        const Share &share = shares.at(i);
        const int width =
            std::max(share.floor, std::min(share.need, left / int(shares.size() - i)));
        left -= width;
        if (share.column != TransferTableModel::DestinationColumn &&
            m_table->columnWidth(share.column) != width)
            m_table->setColumnWidth(share.column, width);
    }
}

int InfoViewJobsTabView::valueWidth(int column, const TransferJob &row) const {
    // The widest value the row can show before its texts change shape, in the font it is painted
    // in. A finished row shows what it shows; a live one keeps room for what it can still reach:
    // any speed up to four digits in MB/s, its received size up to its total in any unit, its
    // files count up to the total's digits. So the column does not move while the row runs.
    const TransferJobStatus status = row.getStatusInfo().status;
    const bool live = status == TransferJobStatus::queued || status == TransferJobStatus::running;
    QFont font = m_table->font();
    switch (column) {
    case TransferTableModel::JobColumn: {
        if (row.isChild)
            return 0;
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        const int type = QFontMetrics(font).horizontalAdvance(row.jobType);
        font.setPixelSize(12);
        font.setWeight(QFont::Normal);
        const int number =
            QFontMetrics(font).horizontalAdvance(row.getJobNumber(QDate::currentDate()));
        return std::max(type, number) + 8 + 12;
    }
    case TransferTableModel::TimeLeftColumn: {
        if (!row.showsProgress())
            return 0;
        // Every digit as wide as the widest: the time counts down without moving the column.
        QString shown = row.getRemainingTime();
        for (QChar &c : shown)
            if (c.isDigit())
                c = QLatin1Char('8');
        font.setPixelSize(13);
        return QFontMetrics(font).horizontalAdvance(shown) + 16 + 4;
    }
    case TransferTableModel::SpeedColumn: {
        if (!row.showsProgress())
            return 0;
        font.setPixelSize(13);
        const QString shown = live ? QStringLiteral("8888.88 MB/s") : row.displaySpeed();
        return QFontMetrics(font).horizontalAdvance(shown) + 16 + 4;
    }
    case TransferTableModel::ProgressColumn: {
        font.setPixelSize(12);
        const QFontMetrics metrics(font);
        int size = metrics.horizontalAdvance(TransferTableModel::sizeLine(row));
        if (live && !TransferTableModel::sizeLine(row).isEmpty()) {
            // The received size counts up in every unit below the total's and in the total's own.
            const QString total = QStringLiteral(" / ") + row.displaySize();
            const qint64 totalBytes = std::max<qint64>(row.totalBytes, row.bytes);
            const auto widen = [&](double received) {
                size = std::max(size, metrics.horizontalAdvance(
                                          FileSizeFormatter::readableFileSize(received) + total));
            };
            double unit = 1;
            for (int below = 0; below < 4 && unit * 1024 <= double(totalBytes); ++below) {
                widen(1023.9 * unit);
                unit *= 1024;
            }
            // In the total's own unit: up to the total, its whole number with a tenth.
            const double whole = std::floor(double(totalBytes) / unit);
            if (whole >= 2)
                widen((whole - 0.1) * unit);
            widen(double(totalBytes));
        }
        int files = metrics.horizontalAdvance(TransferTableModel::filesLine(row));
        if (live && !row.getFiles().isEmpty()) {
            const int digits =
                int(QString::number(std::max(row.totalFiles, row.receivedFiles)).size());
            files = std::max(files, metrics.horizontalAdvance(
                                        AppLocalizations::of().files() + QStringLiteral(" ~") +
                                        QString(digits, QLatin1Char('8')) + QLatin1Char('/') +
                                        QString(digits, QLatin1Char('8'))));
        }
        return qMax(size, files) + 12 + 4;
    }
    default:
        return 0;
    }
}

bool InfoViewJobsTabView::showsEmptyText() const {
    return m_stack->currentWidget() == m_empty;
}

void InfoViewJobsTabView::requestRebuild() {
    m_takeAllRows = true;
    m_changedGroups.clear();
    // No rows at all reads "No jobs" at once; the table itself is rebuilt at most every 400 ms.
    if (JobTransferNotifier::instance()->rows().isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        m_model->setRows({});
        Q_EMIT rebuilt();
        return;
    }
    m_limiter->request();
}

void InfoViewJobsTabView::requestGroupUpdate(const QList<JobGroupInfoPtr> &groups) {
    if (!m_takeAllRows) {
        for (const JobGroupInfoPtr &group : groups) {
            if (!m_changedGroups.contains(group))
                m_changedGroups.append(group);
        }
    }
    m_limiter->request();
}

void InfoViewJobsTabView::rebuild() {
    const JobTransferNotifier *source = JobTransferNotifier::instance();
    if (source->rows().isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        m_model->setRows({});
    } else {
        bool all = m_takeAllRows || m_stack->currentWidget() != m_table;
        for (qsizetype i = 0; !all && i < m_changedGroups.size(); ++i) {
            const JobGroupInfoPtr &group = m_changedGroups.at(i);
            all = !m_model->updateGroup(group, source->visibleRowsOf(group));
        }
        if (all)
            m_model->setRows(source->visibleRows());
        m_stack->setCurrentWidget(m_table);
    }
    m_takeAllRows = false;
    m_changedGroups.clear();
    fitColumns();
    Q_EMIT rebuilt();
}

void InfoViewJobsTabView::toggleExpand(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const TransferJob &job = m_model->rowAt(row);
    if (!TransferTableModel::hasExpandButton(job))
        return;
    const JobGroupInfoPtr group = job.group;
    CoreStatsNotifier::instance()->toggleExpand(job.jobId);
    CoreTransferredNotifier::instance()->toggleExpand(group);
}

void InfoViewJobsTabView::showTransferCancellationDialog(qint64 jobId) {
    if (jobId == 0)
        return;
    askToCancelJob(jobId);
}

QString InfoViewJobsTabView::errorText(const QString &details, const QString &file,
                                       const QString &message) {
    return QStringLiteral("Message: ") + message + QLatin1Char('\n') + QStringLiteral("Details: ") +
           details + QLatin1Char('\n') + QStringLiteral("File: ") + file + QLatin1Char('\n');
}

void InfoViewJobsTabView::showErrorSnackBar(const QString &details, const QString &file,
                                            const QString &message) {
    TransferErrorSheet::show(this, details, file, message);
}

void InfoViewJobsTabView::onJobRowDoubleTap(int row) {
    if (row < 0 || row >= m_model->rowCount())
        return;
    const TransferJob &job = m_model->rowAt(row);
    if (job.isChild || !job.group || !m_openSourceAndDestination)
        return;
    m_openSourceAndDestination(job.group->srcRemote, job.group->dstRemote);
}

void InfoViewJobsTabView::onCellReleased(const QPoint &position) {
    const QModelIndex index = m_table->indexAt(position);
    if (!index.isValid())
        return;
    const QRect cell = m_table->visualRect(index);
    const TransferJob job = m_model->rowAt(index.row());
    switch (index.column()) {
    case TransferTableModel::ExpandColumn:
        if (TransferTableDelegate::buttonRect(cell).contains(position))
            toggleExpand(index.row());
        break;
    case TransferTableModel::CancelColumn:
        if (TransferTableModel::hasCancelButton(job) &&
            TransferTableDelegate::buttonRect(cell).contains(position))
            showTransferCancellationDialog(job.jobId);
        break;
    case TransferTableModel::StatusColumn:
        if (TransferTableModel::hasErrorChip(job) &&
            TransferTableDelegate::chipRect(cell).contains(position)) {
            const TransferJobStatusInfo info = job.getStatusInfo();
            showErrorSnackBar(info.getStatusExplain(), job.getSrcRemotePath(), info.label);
        }
        break;
    default:
        break;
    }
}

bool InfoViewJobsTabView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton)
            onCellReleased(mouse->position().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void InfoViewJobsTabView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        m_empty->setText(AppLocalizations::of().noJobs());
        // The headers follow the language; the next rebuild fills the rows as before.
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, TransferTableModel::ColumnCount - 1);
        configureColumns();
    }
    QWidget::changeEvent(event);
}
