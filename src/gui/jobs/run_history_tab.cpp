#include "gui/jobs/run_history_tab.h"

#include "core/base/app_log.h"
#include "core/db/history.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/run_history.h"
#include "core/jobs/run_history_model.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/jobs/failure_details_dialog.h"
#include "gui/jobs/job_hint_style.h"
#include "gui/widgets/themed_icon.h"

#include <QHeaderView>
#include <QPainter>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

namespace {

// Draws the delete column's icon; the click is handled by the view.
class RunHistoryDeleteDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        // The bundled icon is black: drawn in the row's text colour it reads on either theme's
        // rows, selected or not.
        const bool selected = option.state.testFlag(QStyle::State_Selected);
        const QColor color =
            option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
        const QPixmap icon = ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("trash")), color,
                                                18, painter->device()->devicePixelRatioF());
        const QRect box(option.rect.center() - QPoint(9, 9), QSize(18, 18));
        painter->drawPixmap(box, icon);
    }
};

// Underlines a status that opens details: a failed run's, a skipped run's.
class RunHistoryStatusDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (index.data(RunHistoryModel::kHasDetailsRole).toBool())
            option->font.setUnderline(true);
    }
};

// Long titles on two lines: in the longer languages the columns' titles, not their texts, took
// the room the status and the start time need.
class RunHistoryTitles : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        const QVariant title = QSortFilterProxyModel::headerData(section, orientation, role);
        if (role != Qt::DisplayRole || orientation != Qt::Horizontal ||
            title.toString().size() <= 12)
            return title;
        return twoLineJobTitle(title.toString());
    }
};

} // namespace

RunHistoryTab::RunHistoryTab(Job job, QWidget *parent)
    : QWidget(parent)
    , m_job(std::move(job)) {
    setObjectName(QStringLiteral("runHistoryTab"));
    m_model = new RunHistoryModel(m_job.type.valueOr(0), this, CoreTransferredNotifier::instance());
    m_proxy = new RunHistoryTitles(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortRole(RunHistoryModel::kSortRole);
    m_table = new QTableView(this);
    m_table->setObjectName(QStringLiteral("runHistoryTable"));
    m_table->setModel(m_proxy);
    m_table->setSortingEnabled(true);
    // Delete is not a sort key: a click on its header leaves the order as it is.
    m_table->sortByColumn(-1, Qt::AscendingOrder);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setDefaultSectionSize(32);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setItemDelegateForColumn(RunHistoryModel::deleteRow,
                                      new RunHistoryDeleteDelegate(m_table));
    m_table->setItemDelegateForColumn(RunHistoryModel::status,
                                      new RunHistoryStatusDelegate(m_table));
    QHeaderView *header = m_table->horizontalHeader();
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    header->setMinimumSectionSize(60);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
        if (column == RunHistoryModel::deleteRow)
            m_table->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    });
    connect(m_table, &QTableView::clicked, this, &RunHistoryTab::onClicked);
    m_table->viewport()->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
}

bool RunHistoryTab::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void RunHistoryTab::fitColumns() {
    constexpr int kDeleteWidth = 80;
    const int available = m_table->viewport()->width();
    if (available <= kDeleteWidth)
        return;
    QHeaderView *header = m_table->horizontalHeader();
    // Weight 3 for the start time, 1 for the others.
    const int columns = RunHistoryModel::deleteRow;
    const int rest = available - kDeleteWidth;
    QList<int> widths(columns);
    QList<int> needs(columns);
    for (int column = 0; column < columns; ++column) {
        const int weight = column == RunHistoryModel::startTime ? 3 : 1;
        widths[column] = rest * weight / (columns + 2);
        // The title and the texts the rows show ("completed" beside a short "Status").
        needs[column] =
            std::max(header->sectionSizeHint(column),
                     static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(column) + 16);
    }
    const int timeWidth =
        m_table->fontMetrics().horizontalAdvance(QStringLiteral("2026-12-31 23:59:59")) + 16;
    needs[RunHistoryModel::startTime] = std::max(needs[RunHistoryModel::startTime], timeWidth);
    // A title that needs more than its share takes it from the wide start time column.
    int taken = 0;
    for (int column = 0; column < columns; ++column) {
        if (column != RunHistoryModel::startTime && widths[column] < needs[column]) {
            taken += needs[column] - widths[column];
            widths[column] = needs[column];
        }
    }
    widths[RunHistoryModel::startTime] =
        std::max(needs[RunHistoryModel::startTime], widths[RunHistoryModel::startTime] - taken);
    // Still too wide for a narrow window: the other columns give up what their titles need
    // beyond a small width first, so the start time stays whole; only then does every column
    // give up its part. Titles are shortened, and Delete stays where it can be pressed.
    constexpr int kNarrowest = 60;
    int total = std::accumulate(widths.cbegin(), widths.cend(), 0);
    if (total > rest) {
        int slack = 0;
        for (int column = 0; column < columns; ++column) {
            if (column != RunHistoryModel::startTime)
                slack += std::max(0, widths[column] - kNarrowest);
        }
        const int excess = std::min(total - rest, slack);
        for (int column = 0; slack > 0 && column < columns; ++column) {
            if (column != RunHistoryModel::startTime)
                widths[column] -= excess * std::max(0, widths[column] - kNarrowest) / slack;
        }
        total = std::accumulate(widths.cbegin(), widths.cend(), 0);
    }
    if (total > rest) {
        for (int &width : widths)
            width = width * rest / total;
    }
    int used = 0;
    for (int column = 0; column < columns; ++column) {
        m_table->setColumnWidth(column, widths[column]);
        used += widths[column];
    }
    // What rounding left over goes to the start time, so the row ends at the table's edge.
    m_table->setColumnWidth(RunHistoryModel::startTime,
                            widths[RunHistoryModel::startTime] + std::max(0, rest - used));
    m_table->setColumnWidth(RunHistoryModel::deleteRow, kDeleteWidth);
}

QCoro::Task<> RunHistoryTab::reload(HistoryDateRange range) {
    QPointer<RunHistoryTab> self(this);
    m_range = range;
    const quint64 serial = ++m_readSerial;
    QList<History> rows;
    try {
        auto read =
            History::getHistoryOfJobWithDateRange(m_job.id.valueOr(0), range.from, range.to);
        rows = co_await std::move(read);
    } catch (const std::exception &e) {
        // The table shows what the next read returns.
        appLogError(QStringLiteral("Run history: ") + QString::fromUtf8(e.what()));
    }
    // Only the latest read replaces the rows: an older answer arriving late is dropped.
    if (!self || serial != m_readSerial)
        co_return;
    m_model->setRows(rows);
    fitColumns();
    Q_EMIT rowsShown();
}

void RunHistoryTab::onClicked(const QModelIndex &index) {
    const QModelIndex source = m_proxy->mapToSource(index);
    const History row = m_model->rowAt(source.row());
    if (source.column() == RunHistoryModel::deleteRow) {
        UsageDataCollector::instance()->logEvent(QStringLiteral("click_delete_job_history"));
        deleteRow(row.id.valueOr(-1));
    } else if (source.column() == RunHistoryModel::status && RunHistory::statusHasDetails(row)) {
        showFailureDetailsDialog(this, row.failureDetails.valueOr(QString()));
    }
}

QCoro::Task<> RunHistoryTab::deleteRow(qint64 historyId) {
    QPointer<RunHistoryTab> self(this);
    try {
        auto remove = History::remove(historyId);
        co_await std::move(remove);
    } catch (const std::exception &e) {
        appLogError(QStringLiteral("Run history: ") + QString::fromUtf8(e.what()));
    }
    if (!self)
        co_return;
    auto again = reload(m_range);
    co_await std::move(again);
}
