#include "gui/shell/title_bar_button.h"

#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QPainter>

TitleBarButton::TitleBarButton(const QIcon &icon, bool isClose, QWidget *parent)
    : QAbstractButton(parent)
    , m_isClose(isClose) {
    setIcon(icon);
    setFixedSize(kWidth, kHeight);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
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
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown() || m_hovered) {
        QColor fill = m_isClose ? QColor(0xFFE53935) : QColor(255, 255, 255, 40);
        if (isDown())
            fill = m_isClose ? QColor(0xFFC62828) : QColor(255, 255, 255, 70);
        painter.fillRect(rect(), fill);
    }
    // On the accent the mark takes the accent's text colour; on the red of a hovered close, white.
    const QColor mark = m_isClose && (isDown() || m_hovered)
                            ? QColor(Qt::white)
                            : Theme::instance()->colors().onPrimary;
    const QPixmap pixmap = ThemedIcon::tinted(icon(), mark, kIconSize, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - kIconSize) / 2.0, (height() - kIconSize) / 2.0), pixmap);
}
