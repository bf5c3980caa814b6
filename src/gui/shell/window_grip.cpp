/*
 * A thin widget at the window's border that turns a left drag into a resize by the window system
 * along its edges. The press records the position, and movement past a small threshold starts the
 * resize. A double click on a plain top or bottom grip stretches the window vertically instead.
 */
#include "gui/shell/window_grip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

// A negative width or height leaves that direction free: width -1 with height 4 makes a strip 4
// pixels high that grows sideways with its layout.
WindowGrip::WindowGrip(Qt::Edges edges, Qt::CursorShape cursor, int width, int height, QColor color,
                       QWidget *parent)
    : QWidget(parent)
    , m_edges(edges)
    , m_color(color) {
    setCursor(cursor);
    if (width >= 0)
        setFixedWidth(width);
    if (height >= 0)
        setFixedHeight(height);
    setSizePolicy(width >= 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                  height >= 0 ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}

void WindowGrip::setColor(const QColor &color) {
    m_color = color;
    update();
}

// The edges must be exactly one of the two; a corner such as top and left together doesn't
// qualify.
bool WindowGrip::maximizesVertically() const {
    return m_edges == Qt::TopEdge || m_edges == Qt::BottomEdge;
}

void WindowGrip::maximizeVertically() {
    QWidget *w = window();
    QScreen *screen = w->screen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QRect frame = w->geometry();
    // Only the vertical extent changes; x and width keep their values.
    w->setGeometry(frame.x(), available.top(), frame.width(), available.height());
}

void WindowGrip::paintEvent(QPaintEvent *) {
    // A fully transparent grip paints nothing but still receives the mouse.
    if (m_color.alpha() == 0)
        return;
    QPainter(this).fillRect(rect(), m_color);
}

void WindowGrip::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        m_pressPos = event->position().toPoint();
    }
    QWidget::mousePressEvent(event);
}

void WindowGrip::mouseMoveEvent(QMouseEvent *event) {
    // The system takes over only once the pointer moves, so that a double click still arrives.
    if (m_pressed && (event->position().toPoint() - m_pressPos).manhattanLength() >= 2) {
        // Cleared before the handover, so further moves of this press don't ask for a second
        // resize.
        m_pressed = false;
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemResize(m_edges);
    }
    QWidget::mouseMoveEvent(event);
}

void WindowGrip::mouseReleaseEvent(QMouseEvent *event) {
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
}

void WindowGrip::mouseDoubleClickEvent(QMouseEvent *event) {
    m_pressed = false;
    if (event->button() == Qt::LeftButton && maximizesVertically())
        maximizeVertically();
    // Kept here: passed on, it reaches the title bar, whose double click maximises the window.
    event->accept();
}
