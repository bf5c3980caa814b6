#include "gui/shell/title_bar_button.h"

#include "gui/widgets/theme.h"

#include <QPainter>

TitleBarButton::TitleBarButton(Mark mark, QWidget *parent)
    : QAbstractButton(parent)
    , m_mark(mark) {
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void TitleBarButton::setMark(Mark mark) {
    m_mark = mark;
    update();
}

void TitleBarButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TitleBarButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TitleBarButton::paintEvent(QPaintEvent *) {
    const bool isClose = m_mark == Mark::close;
    QPainter painter(this);
    if (isDown() || m_hovered) {
        QColor fill = isClose ? QColor(0xFFE53935) : QColor(255, 255, 255, 40);
        if (isDown())
            fill = isClose ? QColor(0xFFC62828) : QColor(255, 255, 255, 70);
        painter.fillRect(rect(), fill);
    }
    // On the accent the mark takes the accent's text colour; on the red of a hovered close, white.
    const QColor color = isClose && (isDown() || m_hovered) ? QColor(Qt::white)
                                                            : Theme::instance()->colors().onPrimary;
    // Drawn on whole pixels rather than scaled from a drawing: a scaled hairline lands between
    // pixels and fades into the bar, which a dark accent makes hard to see.
    const int s = 10; // the mark's size in pixels
    const int x = (width() - s) / 2;
    const int y = (height() - s) / 2;
    const qreal half = 0.5;
    QPen pen(color, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    switch (m_mark) {
    case Mark::minimize:
        painter.fillRect(QRect(x, y + s / 2, s + 1, 1), color);
        break;
    case Mark::maximize:
        painter.drawRect(QRectF(x + half, y + half, s, s));
        break;
    case Mark::restore: {
        const int d = 3;
        painter.drawRect(QRectF(x + half, y + d + half, s - d, s - d));
        // The back window shows only where the front one does not cover it.
        painter.drawLine(QPointF(x + d + half, y + d + half), QPointF(x + d + half, y + half));
        painter.drawLine(QPointF(x + d + half, y + half), QPointF(x + s + half, y + half));
        painter.drawLine(QPointF(x + s + half, y + half), QPointF(x + s + half, y + s - d + half));
        painter.drawLine(QPointF(x + s + half, y + s - d + half),
                         QPointF(x + s - d + half, y + s - d + half));
        break;
    }
    case Mark::close:
        painter.setRenderHint(QPainter::Antialiasing);
        pen.setWidthF(1.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(x + half, y + half), QPointF(x + s + half, y + s + half));
        painter.drawLine(QPointF(x + s + half, y + half), QPointF(x + half, y + s + half));
        break;
    }
}
