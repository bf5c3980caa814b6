#include "gui/widgets/custom_filled_button.h"

#include "gui/widgets/theme.h"

#include <QPainter>
#include <QStyleOptionFocusRect>

CustomFilledButton::CustomFilledButton(const QString &text, std::function<void()> onPressed,
                                       bool enabled, QWidget *parent)
    : QAbstractButton(parent)
    , m_onPressed(std::move(onPressed)) {
    setText(text);
    setEnabled(enabled);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QSize CustomFilledButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {qMax(80, fm.horizontalAdvance(text()) + 36), 36};
}

QSize CustomFilledButton::minimumSizeHint() const {
    return sizeHint();
}

void CustomFilledButton::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CustomFilledButton::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CustomFilledButton::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 128), 1));
    painter.setBrush(c.surfaceBright.isValid() ? c.surfaceBright : c.surface);
    painter.drawRoundedRect(box, 5, 5);

    if (isEnabled()) {
        int overlay = 0;
        if (isDown())
            overlay = 90;
        else if (m_hovered)
            overlay = 28;
        if (overlay > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorScheme::withAlpha(c.primary, overlay));
            painter.drawRoundedRect(box, 5, 5);
        }
        if (hasFocus()) {
            painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }

    const QColor foreground = isEnabled() ? c.onSurface : ColorScheme::withAlpha(c.onSurface, 77);
    painter.setPen(foreground);
    QFont f = font();
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
