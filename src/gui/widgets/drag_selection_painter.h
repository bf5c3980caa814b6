#pragma once

#include "gui/widgets/theme_data.h"

#include <QPointF>
#include <QRectF>

class QPainter;

// The rubber band of a drag selection: a translucent accent box with an accent outline.
class DragSelectionPainter {
public:
    DragSelectionPainter(QPointF start, QPointF end, const ColorScheme &colors);

    // The box spanned by the two points, whichever corner each is.
    QRectF rect() const;
    void paint(QPainter &painter) const;

private:
    QPointF m_start;
    QPointF m_end;
    ColorScheme m_colors;
};
