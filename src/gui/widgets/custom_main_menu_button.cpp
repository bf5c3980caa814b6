/*
 * Paints a menu entry as a rounded box with an icon and a label centred together. Colours given by
 * the caller win over those of the theme. The box is built from translucent layers, a background
 * and then a hover or press overlay, and the same layers are blended into one opaque colour
 * against which the foreground is checked. Pointer events only flip the hover flag and repaint.
 */
#include "gui/widgets/custom_main_menu_button.h"

#include "gui/widgets/readable_color.h"

#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QPainter>

namespace {
constexpr int kMenuIconSize = 20;
constexpr int kMenuGap = 8;
constexpr int kMenuPadX = 16;
// Empty space above and below the box, counted in the height: 38 + 2 * 10 = 58.
constexpr int kOuterY = 10;
constexpr int kBoxHeight = 38;
} // namespace

CustomMainMenuButton::CustomMainMenuButton(const QIcon &icon, const QString &label,
                                           std::function<void()> onPressed, bool quarterTurn,
                                           MainMenuButtonColors colors, QWidget *parent)
    : QAbstractButton(parent)
    , m_onPressed(std::move(onPressed))
    , m_quarterTurn(quarterTurn)
    , m_colors(colors) {
    setIcon(icon);
    setText(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QFont CustomMainMenuButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(14);
    return f;
}

// A label 100 px wide gives 32 + 20 + 8 + 100 + 4 = 164.
QSize CustomMainMenuButton::sizeHint() const {
    const int textWidth = QFontMetrics(labelFont()).horizontalAdvance(text());
    // A little slack: fonts may round their advance differently when painting.
    return {2 * kMenuPadX + kMenuIconSize + kMenuGap + textWidth + 4, kBoxHeight + 2 * kOuterY};
}

// Leaves 24 px for the text, 84 in all, so a narrow menu can shrink the button and the label is
// elided when painted.
QSize CustomMainMenuButton::minimumSizeHint() const {
    return {2 * kMenuPadX + kMenuIconSize + kMenuGap + 24, kBoxHeight + 2 * kOuterY};
}

// May be translucent: the light theme's default has an alpha of 20 out of 255, so what lies behind
// shows through.
QColor CustomMainMenuButton::background() const {
    if (m_colors.background)
        return *m_colors.background;
    const ColorScheme &c = Theme::instance()->colors();
    return c.isDark() ? c.surfaceBright : ColorScheme::withAlpha(c.onSurface, 20);
}

QColor CustomMainMenuButton::hoverOverlay() const {
    if (m_colors.hoverOverlay)
        return *m_colors.hoverOverlay;
    const ColorScheme &c = Theme::instance()->colors();
    return ColorScheme::withAlpha(c.onSurface, c.isDark() ? 120 : 80);
}

// Hover picks the preferred colour, while the face also reacts to a press. A press from the
// keyboard without hover thus keeps the resting preference, but it is checked against the pressed
// face.
QColor CustomMainMenuButton::currentForeground() const {
    const ColorScheme &c = Theme::instance()->colors();
    QColor preferred;
    if (m_hovered)
        // The scheme has no inverse surface; the surface stands in for it.
        preferred = m_colors.hoverForeground ? *m_colors.hoverForeground
                                             : (c.isDark() ? c.surface : c.onPrimary);
    else
        preferred =
            m_colors.foreground ? *m_colors.foreground : (c.isDark() ? c.onPrimary : c.onSecondary);
    // The faces are translucent tints of the accent or the text colour, so whether a foreground
    // reads depends on the accent and the theme: it is checked against the face as painted.
    return readable_color::textOn(currentFace(), preferred);
}

// Repeats as plain colours the layers that paintEvent() draws, in the same order. A change to the
// overlay there must be made here too, or the foreground is checked against the wrong face.
QColor CustomMainMenuButton::currentFace() const {
    const ColorScheme &c = Theme::instance()->colors();
    QColor face = readable_color::over(background(), c.background);
    if (m_hovered || isDown()) {
        QColor overlay = hoverOverlay();
        // A press strengthens the hover overlay: 80 becomes 120 in a light theme and 120 becomes
        // 160 in a dark one. The cap matters for a caller's overlay that is already nearly opaque,
        // since an alpha must not pass 255.
        if (isDown())
            overlay.setAlpha(qMin(255, overlay.alpha() + 40));
        face = readable_color::over(overlay, face);
    }
    return face;
}

void CustomMainMenuButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void CustomMainMenuButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void CustomMainMenuButton::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(0.5, kOuterY + 0.5, -0.5, -kOuterY - 0.5);

    QColor border = background();
    // A fully transparent pen, so the box shows no outline.
    border.setAlpha(0);
    painter.setPen(QPen(border, 1));
    painter.setBrush(background());
    painter.drawRoundedRect(box, 8, 8);
    if (m_hovered || isDown()) {
        QColor overlay = hoverOverlay();
        if (isDown())
            overlay.setAlpha(qMin(255, overlay.alpha() + 40));
        painter.setPen(Qt::NoPen);
        painter.setBrush(overlay);
        painter.drawRoundedRect(box, 8, 8);
    }
    // Drawn over the overlay, so hover does not tint the ring.
    if (hasFocus()) {
        painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }

    const QColor fg = currentForeground();
    const QFont f = labelFont();
    const QFontMetrics fm(f);
    const QRect inner = box.toRect().adjusted(kMenuPadX, 0, -kMenuPadX, 0);
    // With an inner width of 130 the text may take 130 - 20 - 8 = 102 px. The floor of 0 covers a
    // button too narrow for even the icon.
    const int maxText = qMax(0, inner.width() - kMenuIconSize - kMenuGap);
    const QString shown = fm.horizontalAdvance(text()) <= maxText
                              ? text()
                              : fm.elidedText(text(), Qt::ElideRight, maxText);
    // Measured on the text as shown, so an elided label is centred by its shortened width. A shown
    // text of 90 px makes a group of 118, which starts 6 px into an inner width of 130.
    const int total = kMenuIconSize + kMenuGap + fm.horizontalAdvance(shown);
    const int x = inner.left() + qMax(0, (inner.width() - total) / 2);

    QPixmap pixmap = ThemedIcon::tinted(icon(), fg, kMenuIconSize, devicePixelRatioF());
    const QRectF iconRect(x, inner.center().y() - kMenuIconSize / 2.0 + 0.5, kMenuIconSize,
                          kMenuIconSize);
    painter.save();
    // Rotation is about the painter's origin, so the origin is moved to the icon's centre and
    // back. Saving and restoring around it keeps the label upright.
    if (m_quarterTurn) {
        painter.translate(iconRect.center());
        painter.rotate(90);
        painter.translate(-iconRect.center());
    }
    painter.drawPixmap(iconRect.toRect(), pixmap);
    painter.restore();

    // The font must be the one measured above, or the elided text may not fit.
    painter.setFont(f);
    painter.setPen(fg);
    painter.drawText(QRect(x + kMenuIconSize + kMenuGap, inner.top(), maxText, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shown);
}
