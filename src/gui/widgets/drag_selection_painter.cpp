/*
 * Normalizes two drag points into a box, then fills and outlines it, leaving the painter's state
 * as it was.
 */
#include "gui/widgets/drag_selection_painter.h"

#include <QPainter>

DragSelectionPainter::DragSelectionPainter(QPointF start, QPointF end, const ColorScheme &colors)
    : m_start(start)
    , m_end(end)
    , m_colors(colors) {}

QRectF DragSelectionPainter::rect() const {
    return QRectF(m_start, m_end).normalized();
}

void DragSelectionPainter::paint(QPainter &painter) const {
    const QRectF box = rect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(box, ColorScheme::withAlpha(m_colors.primary, 50));
    painter.setPen(QPen(m_colors.primary, 1));
    painter.setBrush(Qt::NoBrush);
    // A one-pixel outline extends past the rectangle's right and bottom, so it is shrunk to stay
    // on the fill.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    painter.restore();
}
