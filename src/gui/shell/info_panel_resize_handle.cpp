/*
 * Draws a grip icon and turns a left-button drag into a run of dragged() signals, each with the
 * distance since the one before.
 */
#include "gui/shell/info_panel_resize_handle.h"

#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QMouseEvent>
#include <QPainter>

InfoPanelResizeHandle::InfoPanelResizeHandle(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("infoPanelResizeHandle"));
    setFixedHeight(kHeight);
    setCursor(Qt::SizeVerCursor);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void InfoPanelResizeHandle::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QPixmap icon =
        ThemedIcon::tinted(QIcon(QStringLiteral(":/nimbara/main_page/icons/drag_handle.svg")),
                           Theme::instance()->colors().onSurface, 12, devicePixelRatioF());
    // Centred in floating point: a width of 401 puts the icon at 194.5.
    painter.drawPixmap(QPointF((width() - 12) / 2.0, (height() - 12) / 2.0), icon);
}

void InfoPanelResizeHandle::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_lastY = event->globalPosition().y();
    }
}

void InfoPanelResizeHandle::mouseMoveEvent(QMouseEvent *event) {
    if (!m_dragging)
        return;
    // Global coordinates stay steady even if the strip itself moves during the drag. From a press
    // at 300, moves to 306 and 304 report +6 and -2.
    const qreal y = event->globalPosition().y();
    const qreal delta = y - m_lastY;
    m_lastY = y;
    // Purely sideways moves report nothing.
    if (delta != 0)
        Q_EMIT dragged(delta);
}

void InfoPanelResizeHandle::mouseReleaseEvent(QMouseEvent *) {
    m_dragging = false;
}
