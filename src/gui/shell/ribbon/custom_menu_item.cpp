/*
 * Draws one ribbon tab and turns a left click on it into tapped(). Its look comes from three
 * flags: selected, which only the owner changes, and hovered and pressed, which follow the mouse
 * events. A click does not select the tab by itself; the owner answers tapped() by calling
 * setSelected(). The width is also the owner's choice, and the title is cut to fit it.
 */
#include "gui/shell/ribbon/custom_menu_item.h"

#include "gui/widgets/theme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kMenuItemHeight = 30;
constexpr int kMenuItemTextPadding = 6;
} // namespace

CustomMenuItem::CustomMenuItem(const QString &title, bool isSelected, int width, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_isSelected(isSelected)
    , m_width(width) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedSize(m_width, kMenuItemHeight);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// Used both for measuring in shownTitle() and for painting, so the ellipsis matches what is drawn.
QFont CustomMenuItem::titleFont() const {
    QFont f = font();
    f.setPixelSize(14);
    f.setBold(true);
    return f;
}

QString CustomMenuItem::shownTitle() const {
    const QFontMetrics metrics(titleFont());
    // A 90-pixel tab leaves 90 - 2 * 6 = 78 pixels for the title; qMax keeps a very narrow tab
    // from asking for a negative width.
    return metrics.elidedText(m_title, Qt::ElideRight, qMax(0, m_width - 2 * kMenuItemTextPadding));
}

void CustomMenuItem::setTitle(const QString &title, int width) {
    m_title = title;
    m_width = width;
    setFixedSize(m_width, kMenuItemHeight);
    update();
}

void CustomMenuItem::setSelected(bool selected) {
    if (m_isSelected == selected)
        return;
    m_isSelected = selected;
    update();
}

QSize CustomMenuItem::sizeHint() const {
    return {m_width, kMenuItemHeight};
}

void CustomMenuItem::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor text = c.onPrimary;
    if (m_isSelected) {
        QPainterPath shape;
        const QRectF box = QRectF(rect()).adjusted(0, 3, 0, 0);
        // The shape reaches 8 pixels below the tab, as much as the corner radius, and the clip
        // cuts that part off. Only the top corners look round, and the bottom edge meets the
        // ribbon squarely.
        shape.addRoundedRect(box.adjusted(0, 0, 0, 8), 8, 8);
        painter.setClipRect(rect());
        painter.fillPath(shape, c.background);
        text = c.isDark() ? c.onBackground : Theme::instance()->data().accentText;
    } else if (m_hovered) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(2, 4, -2, -2), 6, 6);
        painter.fillPath(shape, ColorScheme::withAlpha(c.onPrimary, m_pressed ? 60 : 36));
    }
    painter.setFont(titleFont());
    painter.setPen(text);
    painter.drawText(rect().adjusted(kMenuItemTextPadding, 2, -kMenuItemTextPadding, 0),
                     Qt::AlignCenter | Qt::TextSingleLine, shownTitle());
}

void CustomMenuItem::enterEvent(QEnterEvent *event) {
    QWidget::enterEvent(event);
    m_hovered = true;
    update();
}

void CustomMenuItem::leaveEvent(QEvent *event) {
    QWidget::leaveEvent(event);
    m_hovered = false;
    // Without a press on record, a later release emits nothing.
    m_pressed = false;
    update();
}

void CustomMenuItem::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CustomMenuItem::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_pressed) {
        m_pressed = false;
        update();
        // Releasing outside the tab cancels the click.
        if (rect().contains(event->position().toPoint()))
            Q_EMIT tapped();
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
