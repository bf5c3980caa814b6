#include "gui/explorer/file_list/file_list_table.h"

#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_delegate.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/widgets/drag_selection_painter.h"
#include "gui/widgets/theme.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>

FileListTable::FileListTable(ExplorerListView *list)
    : QTableView(list)
    , m_list(list) {
    setObjectName(QStringLiteral("fileListTable"));
    // Every row is as high as the next: nothing is measured per row.
    QHeaderView *rows = verticalHeader();
    rows->hide();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setMinimumSectionSize(1);
    rows->setDefaultSectionSize(FileListDelegate::kRowHeight);
    horizontalHeader()->setHighlightSections(false);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(true);
    viewport()->setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    // Only the rows take drops here; over the header and the scroll bars the drag goes on to
    // the list, which answers for the shown folder. A scroll area ignores drags of its own, so
    // taking them here would pass them on without ever telling the list that they left.
    setAcceptDrops(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setItemDelegate(new FileListDelegate(this));
    viewport()->setCursor(Qt::PointingHandCursor);
    viewport()->setAttribute(Qt::WA_Hover);
}

int FileListTable::rowAtY(int y) const {
    const int content = y + verticalOffset();
    if (content < 0)
        return -1;
    const int row = content / FileListDelegate::kRowHeight;
    return row < model()->rowCount() ? row : -1;
}

void FileListTable::mousePressEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::RightButton) {
        m_list->onSecondaryPress(pos, event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPos = pos;
    m_moved = false;
    m_pressRow = rowAtY(pos.y());
    const int nameLeft = header()->sectionViewportPosition(FileListModel::name);
    const int nameRight = nameLeft + header()->sectionSize(FileListModel::name);
    m_pressOnName = m_pressRow > 0 && pos.x() >= nameLeft && pos.x() < nameRight;
    const QRect cell(nameLeft, 0, header()->sectionSize(FileListModel::name),
                     FileListDelegate::kRowHeight);
    const QRect box = FileListDelegate::checkBoxRect(cell).adjusted(-4, -8, 4, 8);
    m_pressOnCheckBox = m_pressRow >= 0 && pos.x() >= box.left() && pos.x() <= box.right();
    if (!m_pressOnCheckBox)
        m_list->onPrimaryPress(m_pressRow);
    event->accept();
}

void FileListTable::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressPos || !(event->buttons() & Qt::LeftButton)) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    if (!m_moved && (pos - *m_pressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    if (!m_moved) {
        m_moved = true;
        if (m_pressOnName && !m_pressOnCheckBox) {
            const int row = m_pressRow;
            m_pressPos.reset();
            m_list->startEntryDrag(row);
            return;
        }
        m_dragSelecting = true;
        m_dragStart = *m_pressPos + QPoint(horizontalOffset(), verticalOffset());
        m_list->onDragSelectionStart();
    }
    if (m_dragSelecting) {
        m_dragEnd = pos + QPoint(horizontalOffset(), verticalOffset());
        const int top = std::min(m_dragStart.y(), m_dragEnd.y());
        const int bottom = std::max(m_dragStart.y(), m_dragEnd.y());
        const int left = std::min(m_dragStart.x(), m_dragEnd.x());
        const int right = std::max(m_dragStart.x(), m_dragEnd.x());
        const bool inWidth = left < header()->length() && right > 0;
        const int h = FileListDelegate::kRowHeight;
        if (inWidth && bottom > 0)
            m_list->onDragSelectionRows(std::max(0, top / h), (bottom - 1) / h);
        else
            m_list->onDragSelectionRows(1, 0);
        viewport()->update();
    }
}

void FileListTable::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    const bool click = m_pressPos && !m_moved;
    const int row = m_pressRow;
    m_pressPos.reset();
    if (m_dragSelecting) {
        m_dragSelecting = false;
        viewport()->update();
    }
    if (click && row >= 0) {
        if (m_pressOnCheckBox)
            m_list->onCheckBox(row);
        else
            m_list->onDataRowSingleTap(row);
    }
    event->accept();
}

void FileListTable::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton)
        return;
    const int row = rowAtY(event->position().toPoint().y());
    if (!m_list->takeParentEnteredByClick() && row >= 0)
        m_list->onDataRowDoubleTap(row);
    event->accept();
}

void FileListTable::paintEvent(QPaintEvent *event) {
    QTableView::paintEvent(event);
    // The row a drag would land in, outlined across the row.
    if (const FileItemPtr target = dragTargetProvider()->target()) {
        const int row = m_list->model()->rowOf(target);
        if (row >= 0) {
            const QRect first = visualRect(m_list->model()->index(row, 0));
            const QRect band(0, first.top(), viewport()->width(), first.height());
            const ColorScheme &c = Theme::instance()->colors();
            QPainter painter(viewport());
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(c.primary, 2));
            painter.setBrush(ColorScheme::withAlpha(c.primary, 45));
            painter.drawRoundedRect(QRectF(band).adjusted(1, 1, -1, -1), 5, 5);
        }
    }
    if (!m_dragSelecting)
        return;
    QPainter painter(viewport());
    const QPoint offset(horizontalOffset(), verticalOffset());
    DragSelectionPainter(m_dragStart - offset, m_dragEnd - offset, Theme::instance()->colors())
        .paint(painter);
}

void FileListTable::dragEnterEvent(QDragEnterEvent *event) {
    m_list->onDragHover(event, event->position().toPoint());
    // A refused enter hands the drag to an ancestor: no more moves here (a drag from this list
    // could never reach a sibling folder's row) and no leave, so the red border stays. The
    // verdict is per row, on every move and on the drop.
    if (!ExplorerListView::itemsOf(event->mimeData()).isEmpty())
        event->accept();
}

void FileListTable::dragMoveEvent(QDragMoveEvent *event) {
    m_list->onDragHover(event, event->position().toPoint());
}

void FileListTable::dragLeaveEvent(QDragLeaveEvent *event) {
    m_list->onDragLeave();
    event->accept();
}

void FileListTable::dropEvent(QDropEvent *event) {
    m_list->onDropEvent(event, event->position().toPoint());
}

void FileListTable::keyPressEvent(QKeyEvent *event) {
    if (!m_list->handleKey(event))
        QTableView::keyPressEvent(event);
}

bool FileListTable::viewportEvent(QEvent *event) {
    if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave)
        setHoveredRow(-1);
    else if (event->type() == QEvent::HoverMove || event->type() == QEvent::HoverEnter)
        setHoveredRow(rowAtY(static_cast<QHoverEvent *>(event)->position().toPoint().y()));
    return QTableView::viewportEvent(event);
}

void FileListTable::setHoveredRow(int row) {
    if (row == m_hoveredRow)
        return;
    updateRow(std::exchange(m_hoveredRow, row));
    updateRow(row);
}

void FileListTable::updateRow(int row) {
    if (row < 0)
        return;
    const int top = rowViewportPosition(row);
    viewport()->update(QRect(0, top, viewport()->width(), FileListDelegate::kRowHeight));
}

void FileListTable::focusInEvent(QFocusEvent *event) {
    // On a focus not from a press (a drop's window activation, a closing dialog) the base makes
    // the first row current, and the style frames the current row in a tint. The list shows its
    // own selection, so that row stays plain.
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(event);
    if (!hadCurrent && currentIndex().isValid())
        selectionModel()->clearCurrentIndex();
}
