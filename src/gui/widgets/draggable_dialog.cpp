#include "gui/widgets/draggable_dialog.h"

#include "gui/widgets/dialog_overlay.h"

#include <QMouseEvent>

DraggableDialog::DraggableDialog(QWidget *child, int width, int height, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_childSize(width, height) {
    // Clicks beside the dialog belong to the barrier beneath.
    setProperty(DialogOverlay::kBarrierProperty, true);
    if (m_child) {
        m_child->setParent(this);
        m_child->resize(m_childSize);
    }
}

void DraggableDialog::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    if (!m_placed && width() > 0 && height() > 0) {
        // Never above or left of the window: the title row and its close button stay reachable.
        m_position = QPoint(qMax(0, (width() - (m_childSize.width() + 140)) / 2),
                            qMax(0, (height() - (m_childSize.height() + 220)) / 2));
        m_placed = true;
    }
    place();
}

void DraggableDialog::place() {
    if (m_child)
        m_child->setGeometry(QRect(m_position, m_childSize));
}

void DraggableDialog::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_child &&
        m_child->geometry().contains(event->position().toPoint())) {
        m_dragging = true;
        m_lastDragPoint = event->globalPosition();
        event->accept();
        return;
    }
    event->ignore();
}

void DraggableDialog::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging) {
        event->ignore();
        return;
    }
    // Whole pixels only, the remainder carried to the next move, so slow drags do not drift.
    const QPoint delta = (event->globalPosition() - m_lastDragPoint).toPoint();
    m_lastDragPoint += delta;
    m_position += delta;
    place();
    event->accept();
}

void DraggableDialog::mouseReleaseEvent(QMouseEvent *event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        event->accept();
        return;
    }
    event->ignore();
}
