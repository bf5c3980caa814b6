#include "gui/shell/info_panel/info_view_log_tab_view.h"

#include "core/l10n/app_localizations.h"
#include "core/rc/api_call_log.h"
#include "gui/shell/info_panel/call_log_table_model.h"
#include "gui/shell/info_panel/transfer_table_delegate.h"
#include "gui/widgets/theme.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Rows in the transfers table's two shades; the editable cells open as read-only text.
class CallLogDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override {
        const bool dark = Theme::instance()->colors().isDark();
        painter->fillRect(option.rect, TransferTableDelegate::rowColor(index.row(), dark));
        QStyleOptionViewItem plain = option;
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        plain.palette.setColor(QPalette::Text, dark ? QColor(0xEEEEEE) : QColor(0x212121));
        plain.textElideMode = Qt::ElideRight;
        QStyledItemDelegate::paint(painter, plain, index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &,
                          const QModelIndex &) const override {
        auto *edit = new QLineEdit(parent);
        edit->setReadOnly(true);
        edit->setFrame(false);
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override {
        static_cast<QLineEdit *>(editor)->setText(index.data(Qt::EditRole).toString());
        static_cast<QLineEdit *>(editor)->setCursorPosition(0);
    }

    void setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const override {}
};

} // namespace

InfoViewLogTabView::InfoViewLogTabView(QWidget *parent)
    : QWidget(parent)
    , m_model(new CallLogTableModel(this))
    , m_sorted(new QSortFilterProxyModel(this))
    , m_table(new QTableView(this))
    , m_empty(new QLabel(this))
    , m_stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("callLogTab"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_stack);

    m_empty->setObjectName(QStringLiteral("noLogs"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_empty);

    m_sorted->setSourceModel(m_model);
    m_table->setObjectName(QStringLiteral("callLogTable"));
    m_table->setModel(m_sorted);
    m_table->setItemDelegate(new CallLogDelegate(m_table));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked |
                             QAbstractItemView::CurrentChanged);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(CallLogTableModel::kRowHeight);
    m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setHighlightSections(false);
    // The table gets its real width only once first shown (it starts behind the empty text):
    // the columns are fitted whenever its visible width changes.
    m_table->viewport()->installEventFilter(this);
    fitTitles();
    // Only the time sorts; until the user sorts, the log's own order (newest first) holds.
    m_table->setSortingEnabled(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(false);
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == CallLogTableModel::TimeColumn)
            sortByTime();
    });
    m_stack->addWidget(m_table);

    connect(apiCallLogProvider(), &APICallLogNotifier::stateChanged, this,
            &InfoViewLogTabView::rebuild);
    rebuild();
}

void InfoViewLogTabView::sortByTime() {
    // The order is kept here: the header flips its own indicator on a click before telling us,
    // so reading it back would give the same order every time.
    m_timeOrder = m_timeOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    QHeaderView *header = m_table->horizontalHeader();
    header->setSortIndicatorShown(true);
    header->setSortIndicator(CallLogTableModel::TimeColumn, *m_timeOrder);
    m_sorted->sort(CallLogTableModel::TimeColumn, *m_timeOrder);
}

bool InfoViewLogTabView::showsEmptyText() const {
    return m_stack->currentWidget() == m_empty;
}

void InfoViewLogTabView::rebuild() {
    const QList<APICallLog> &entries = apiCallLogProvider()->state();
    m_empty->setText(AppLocalizations::of().noLogs());
    if (entries.isEmpty()) {
        m_model->setEntries({});
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    m_model->setEntries(entries);
    m_stack->setCurrentWidget(m_table);
    fitDetailsColumn();
}

void InfoViewLogTabView::fitTitles() {
    // Each column as wide as its title needs in the language shown (French and Spanish titles
    // are longer than the English ones).
    const QFontMetrics titles(m_table->horizontalHeader()->font());
    for (int i = 0; i < CallLogTableModel::DetailsColumn; ++i) {
        const int title =
            titles.horizontalAdvance(m_model->headerData(i, Qt::Horizontal).toString()) + 24;
        m_table->setColumnWidth(i, qMax(CallLogTableModel::kWidths[i], title));
    }
    fitDetailsColumn();
}

void InfoViewLogTabView::fitDetailsColumn() {
    int used = 0;
    for (int i = 0; i < CallLogTableModel::MessageColumn; ++i)
        used += m_table->columnWidth(i);
    // The message and the details share what the first columns leave, by what their texts
    // need: the one that needs less is shown whole when that leaves the other at least as much;
    // else each gets half (each cell's tooltip holds its whole text). So a column is never cut
    // while its neighbour is wider than its own whole texts.
    const QFontMetrics titles(m_table->horizontalHeader()->font());
    const auto need = [&](int column) {
        const int title =
            titles.horizontalAdvance(m_model->headerData(column, Qt::Horizontal).toString()) + 24;
        return qMax(title,
                    static_cast<QAbstractItemView *>(m_table)->sizeHintForColumn(column) + 8);
    };
    const int messageNeed = need(CallLogTableModel::MessageColumn);
    const int detailsNeed = need(CallLogTableModel::DetailsColumn);
    const int rest = m_table->viewport()->width() - used;
    int message = rest / 2;
    if (messageNeed + detailsNeed <= rest || messageNeed <= rest / 2)
        message = messageNeed;
    else if (detailsNeed <= rest / 2)
        message = rest - detailsNeed;
    m_table->setColumnWidth(CallLogTableModel::MessageColumn, message);
    m_table->setColumnWidth(CallLogTableModel::DetailsColumn, qMax(200, rest - message));
}

bool InfoViewLogTabView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitDetailsColumn();
    return QWidget::eventFilter(watched, event);
}

void InfoViewLogTabView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitDetailsColumn();
}

void InfoViewLogTabView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        m_empty->setText(AppLocalizations::of().noLogs());
        Q_EMIT m_model->headerDataChanged(Qt::Horizontal, 0, CallLogTableModel::ColumnCount - 1);
        fitTitles();
    }
    QWidget::changeEvent(event);
}
