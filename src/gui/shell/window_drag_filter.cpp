/*
 * Lets the user drag a window by one of its widgets. A left press records the pointer's position,
 * enough movement hands the drag to the window system, and a double click runs the callback. Only
 * a double click that ran the callback is consumed; the other events go on to the widget.
 */
#include "gui/shell/window_drag_filter.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

WindowDragFilter::WindowDragFilter(QWidget *widget, std::function<void()> onDoubleClick)
    : QObject(widget)
    , m_widget(widget)
    , m_onDoubleClick(std::move(onDoubleClick)) {
    widget->installEventFilter(this);
}

bool WindowDragFilter::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_widget)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pressPos = mouse->globalPosition().toPoint();
        }
        break;
    }
    case QEvent::MouseMove: {
        // The distance is the sum of both axes: from (100, 100), a move to (101, 102) counts 3 and
        // starts the drag, (101, 101) counts 2 and does not.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Waiting for real movement keeps double clicks working.
        if (m_pressed && (mouse->globalPosition().toPoint() - m_pressPos).manhattanLength() >= 3) {
            // Cleared before the handover, so later moves of the same press don't start a second
            // one.
            m_pressed = false;
            if (QWindow *handle = m_widget->window()->windowHandle())
                handle->startSystemMove();
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        m_pressed = false;
        break;
    case QEvent::MouseButtonDblClick:
        m_pressed = false;
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && m_onDoubleClick) {
            m_onDoubleClick();
            return true;
        }
        break;
    default:
        break;
    }
    return false;
}
