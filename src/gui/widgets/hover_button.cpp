/*
 * Behaviour and frame of a button that calls back on press and on hover. Events change the flags,
 * a changed flag asks for a repaint, and painting reads the flags and the theme's colours anew.
 * The button's own disabled flag is separate from Qt's enabled state: with only the former set,
 * the widget still gets enter and leave events, so hovering is reported while presses are dropped.
 * Without a press handler a button neither reports hovering nor shows the hand cursor.
 */
#include "gui/widgets/hover_button.h"

#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"

#include <QPainter>

HoverButton::HoverButton(bool isDisabled, std::function<void()> onPressed,
                         std::function<void(bool)> onHover, QWidget *parent)
    : QAbstractButton(parent)
    , m_isDisabled(isDisabled)
    , m_onPressed(std::move(onPressed))
    , m_onHover(std::move(onHover)) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(m_onPressed && !m_isDisabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_isDisabled || !m_onPressed)
            return;
        m_onPressed();
        // The accent fill goes once the handler returns, though the pointer may still be over the
        // button; the next enter event brings it back. The hover callback is not told of this.
        setHovered(false);
    });
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void HoverButton::setDisabled(bool disabled) {
    m_isDisabled = disabled;
    setCursor(m_onPressed && !m_isDisabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void HoverButton::setOnPressed(std::function<void()> onPressed) {
    m_onPressed = std::move(onPressed);
    // Passes the flag through unchanged for the sake of the cursor and the repaint: a button that
    // gains its first handler has to switch from the arrow to the hand.
    setDisabled(m_isDisabled);
}

void HoverButton::setHovered(bool hovered) {
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    update();
}

void HoverButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    if (!m_onPressed)
        return;
    if (m_onHover)
        m_onHover(true);
    setHovered(true);
}

void HoverButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    if (!m_onPressed)
        return;
    if (m_onHover)
        m_onHover(false);
    setHovered(false);
}

QColor HoverButton::backgroundColor() const {
    const ColorScheme &c = Theme::instance()->colors();
    // A button switched off as a widget looks as faded as one unavailable by its own flag.
    if (m_isDisabled || !isEnabled())
        return ColorScheme::withAlpha(c.surface, 100);
    if (m_hovered)
        return c.primary;
    // Falls back to the plain surface for a scheme that leaves surfaceBright unset, which makes it
    // an invalid colour.
    return c.surfaceBright.isValid() ? c.surfaceBright : c.surface;
}

QColor HoverButton::foregroundColor() const {
    const ColorScheme &c = Theme::instance()->colors();
    if (m_isDisabled || !isEnabled())
        return ColorScheme::withAlpha(c.onSurface, 100);
    // Checked against the accent face as painted over the window, in every accent.
    if (m_hovered)
        return readable_color::textOn(readable_color::over(backgroundColor(), c.background),
                                      c.onPrimary);
    return c.onSurface;
}

void HoverButton::paintFrame(QPainter &painter) const {
    const ColorScheme &c = Theme::instance()->colors();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side, so that the 1-wide outline, centred on the box's edge, stays
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 100), 1));
    painter.setBrush(backgroundColor());
    painter.drawRoundedRect(box, 11, 11);
    if (isDown() && !m_isDisabled && m_onPressed) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 40));
        painter.drawRoundedRect(box, 11, 11);
    }
    // No ring while hovered: in a light scheme it has the same colour as the hover fill and would
    // not show.
    if (hasFocus() && !m_hovered) {
        painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 10, 10);
    }
}

QRect HoverButton::faceRect() const {
    // One more than the padding on each side, for the outline: a widget of 100 by 40 leaves a face
    // of 74 by 28.
    return rect().adjusted(kPadX + 1, kPadY + 1, -kPadX - 1, -kPadY - 1);
}

void HoverButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintFrame(painter);
}
