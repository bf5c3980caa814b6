/*
 * Paints a push button whose look depends on four things: enabled, muted, destructive, and hovered
 * or pressed. The setters and pointer events only store flags and ask for a repaint; the colours
 * are worked out from those flags and the theme each time. Muting is a matter of looks alone, so a
 * muted button still runs its callback when clicked.
 */
#include "gui/widgets/custom_filled_button.h"

#include "gui/widgets/readable_color.h"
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
    // Calling an empty std::function throws, so a button made without a callback is checked for
    // here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

// A label 30 px wide would need 66 and is raised to 80; one of 60 px gives 96.
QSize CustomFilledButton::sizeHint() const {
    const QFontMetrics fm(font());
    return {qMax(80, fm.horizontalAdvance(text()) + 36), 36};
}

// Equal to the size hint, so a layout does not squeeze the button below its label.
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

// The button stays enabled, so it keeps receiving hover and clicks. Unmuting clears the tooltip
// whatever reason is passed.
void CustomFilledButton::setMuted(bool muted, const QString &reason) {
    m_muted = muted;
    // Read by whatever judges the look: faded on purpose, not by mistake.
    setProperty("muted", muted);
    setToolTip(muted ? reason : QString());
    update();
}

void CustomFilledButton::setDestructive(bool destructive) {
    m_destructive = destructive;
    update();
}

// Gives the face as an opaque colour for contrast checks, without the hover or press tint.
// Disabled and muted come before destructive: such a button has the ordinary face.
QColor CustomFilledButton::faceColor() const {
    const ColorScheme &c = Theme::instance()->colors();
    // A destructive action is filled red, deep enough for a white label, in both themes.
    if (m_destructive && isEnabled() && !m_muted)
        return readable_color::deepen(c.error, false, [](const QColor &color) {
            return readable_color::contrast(color, Qt::white) >= 4.6;
        });
    // The light face is translucent white: as painted over the dialog's surface.
    const QColor fill = c.surfaceBright.isValid() ? c.surfaceBright : c.surface;
    // Contrast with a translucent colour means little, so the fill is first blended over the
    // dialog's background.
    return readable_color::over(fill, Theme::instance()->data().dialogBackground);
}

// The order of the tests decides: disabled wins over muted, and muted over destructive. The faded
// alpha of 77 out of 255 is about 30 percent.
QColor CustomFilledButton::labelColor() const {
    const ThemeData &theme = Theme::instance()->data();
    const ColorScheme &c = theme.colors;
    if (!isEnabled())
        return ColorScheme::withAlpha(c.onSurface, 77);
    // Still faded under the pointer, but the label can be read there (3:1) before the press
    // that tells why nothing happens.
    if (m_muted)
        return m_hovered
                   ? readable_color::on(faceColor(), ColorScheme::withAlpha(c.onSurface, 77), 3.1)
                   : ColorScheme::withAlpha(c.onSurface, 77);
    if (m_destructive)
        return QColor(Qt::white);
    return c.onSurface;
}

void CustomFilledButton::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 128), 1));
    // This condition must match the one in faceColor(), or the label would be chosen for a face
    // that is not painted. The ordinary fill is painted as it is, since what lies behind the
    // button does the blending.
    painter.setBrush(m_destructive && isEnabled() && !m_muted
                         ? faceColor()
                         : (c.surfaceBright.isValid() ? c.surfaceBright : c.surface));
    painter.drawRoundedRect(box, 5, 5);

    if (isEnabled()) {
        int overlay = 0;
        // A muted button takes no hover or press tint: it would promise an action.
        if (m_muted)
            overlay = 0;
        else if (isDown())
            overlay = 90;
        else if (m_hovered)
            overlay = 28;
        // The tint goes over the face and under the label, so it does not dull the text. Pressed,
        // at 90, takes precedence over hover, at 28.
        if (overlay > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(ColorScheme::withAlpha(c.primary, overlay));
            painter.drawRoundedRect(box, 5, 5);
        }
        // A muted button still gets the ring, because it can hold the keyboard focus.
        if (hasFocus()) {
            painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 4, 4);
        }
    }

    painter.setPen(labelColor());
    QFont f = font();
    f.setWeight(QFont::Medium);
    painter.setFont(f);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
