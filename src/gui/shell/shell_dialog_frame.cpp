/*
 * Paints a rounded card with optional accent bands and keeps its text colours in step with the
 * theme. Painting reads the theme afresh each time, whereas the palette is a copy that has to be
 * set again on every theme change.
 */
#include "gui/shell/shell_dialog_frame.h"

#include "gui/widgets/theme.h"

#include <QPainter>
#include <QPainterPath>

ShellDialogFrame::ShellDialogFrame(QWidget *parent)
    : QWidget(parent) {
    applyColors();
    connect(Theme::instance(), &Theme::changed, this, &ShellDialogFrame::applyColors);
}

void ShellDialogFrame::setHeaderBand(int height) {
    m_header = height;
    update();
}

void ShellDialogFrame::setFooterBand(int height) {
    m_footer = height;
    update();
}

// Child widgets without text colours of their own inherit these through the palette.
void ShellDialogFrame::applyColors() {
    const ColorScheme &c = Theme::instance()->colors();
    QPalette p = palette();
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Text, c.onSurface);
    setPalette(p);
    update();
}

void ShellDialogFrame::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 10, 10);
    painter.fillPath(shape, c.surface);
    painter.save();
    // The bands are plain rectangles, so the clip rounds their outer corners. It is lifted before
    // the outline, whose outer half would otherwise be cut off.
    painter.setClipPath(shape);
    if (m_header > 0)
        painter.fillRect(QRectF(0, 0, width(), m_header), c.primary);
    if (m_footer > 0)
        painter.fillRect(QRectF(0, height() - m_footer, width(), m_footer), c.primary);
    painter.restore();
    painter.setPen(QPen(c.primary, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
}
