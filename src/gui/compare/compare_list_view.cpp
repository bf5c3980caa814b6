/*
 * Turns mouse input into changes of the selection and draws the drag box over the rows. A press
 * stores a start point and nothing more; the release then counts as a click, unless a move has
 * gone past the platform's drag distance and made it a drag, which selects on each further move.
 * Drag points are held in content coordinates, the viewport y plus the scroll value, and are
 * turned back only for painting. The selection object is shared, so a change made there needs a
 * repaint of the viewport.
 */
#include "gui/compare/compare_list_view.h"

#include "gui/compare/compare_row_delegate.h"
#include "gui/compare/compare_selection.h"
#include "gui/widgets/drag_selection_painter.h"
#include "gui/widgets/theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>

CompareListView::CompareListView(CompareSelection *selection, QWidget *parent)
    : QListView(parent)
    , m_selection(selection) {
    setUniformItemSizes(true);
    // Qt's own selection stays off, so CompareSelection is the one record of what is picked.
    setSelectionMode(QAbstractItemView::NoSelection);
    // Per-pixel scrolling makes the scroll bar's value a pixel offset, which contentY() and
    // scrollToRowCentered() rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    setLayoutMode(QListView::Batched);
    setBatchSize(2000);
}

int CompareListView::contentY(int viewY) const {
    return viewY + verticalScrollBar()->value();
}

void CompareListView::scrollToRowCentered(int position) {
    QScrollBar *bar = verticalScrollBar();
    // For row 100 in a view 520 high this is 2600 - 260 + 13 = 2353; near either end the bar's
    // range limits it.
    const int target = qBound(bar->minimum(),
                              position * CompareRowDelegate::kPitch - viewport()->height() / 2 +
                                  CompareRowDelegate::kPitch / 2,
                              bar->maximum());
    auto *animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::InOutCubic);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void CompareListView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_selectionEnabled) {
        // m_pressed is left as it is, so a press refused here starts neither a click nor a drag.
        event->accept();
        return;
    }
    m_pressed = true;
    m_dragging = false;
    const QPoint point = event->position().toPoint();
    m_dragStart = QPoint(point.x(), contentY(point.y()));
    m_dragCurrent = m_dragStart;
    event->accept();
}

void CompareListView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    const QPoint point = event->position().toPoint();
    m_dragCurrent = QPoint(point.x(), contentY(point.y()));
    if (!m_dragging &&
        (m_dragCurrent - m_dragStart).manhattanLength() < QApplication::startDragDistance())
        return;
    m_dragging = true;
    m_selection->selectSpan(m_dragStart.y(), m_dragCurrent.y(), CompareRowDelegate::kPitch);
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CompareListView::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    m_pressed = false;
    // The moves have already selected the box's rows; going on would tap the row under the pointer
    // and replace them.
    if (m_dragging) {
        m_dragging = false;
        viewport()->update();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    Q_EMIT rowTapped(index.row());
    const Qt::KeyboardModifiers keys = event->modifiers();
    m_selection->tap(index.row(), keys.testFlag(Qt::ControlModifier),
                     keys.testFlag(Qt::ShiftModifier));
    viewport()->update();
    Q_EMIT selectionChanged();
}

void CompareListView::mouseDoubleClickEvent(QMouseEvent *event) {
    // A second click is a click like the first, so a quick pair selects and deselects.
    mousePressEvent(event);
}

void CompareListView::paintEvent(QPaintEvent *event) {
    QListView::paintEvent(event);
    if (!m_dragging)
        return;
    QPainter painter(viewport());
    const int offset = verticalScrollBar()->value();
    DragSelectionPainter(QPoint(m_dragStart.x(), m_dragStart.y() - offset),
                         QPoint(m_dragCurrent.x(), m_dragCurrent.y() - offset),
                         Theme::instance()->colors())
        .paint(painter);
}
