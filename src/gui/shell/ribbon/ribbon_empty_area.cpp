/*
 * Turns a left press and a release inside the widget into one clicked signal, remembering the
 * press between the two events.
 */
#include "gui/shell/ribbon/ribbon_empty_area.h"

#include "gui/shell/window_drag_filter.h"

#include <QMouseEvent>

RibbonEmptyArea::RibbonEmptyArea(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ribbonEmptyArea"));
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A drag starts a window move and never reaches the release below.
    new WindowDragFilter(this);
}

void RibbonEmptyArea::mousePressEvent(QMouseEvent *event) {
    m_pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void RibbonEmptyArea::mouseReleaseEvent(QMouseEvent *event) {
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    m_pressed = false;
    event->accept();
    // Emitted last, once the press is cleared and the event accepted, so slots run with this
    // handler's work done.
    if (click)
        Q_EMIT clicked();
}
