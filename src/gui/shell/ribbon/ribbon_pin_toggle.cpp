/*
 * Draws the ribbon's pin button and keeps its texts in step with its state. A click does not
 * change the pinned flag here: whoever handles the click passes the new state to setPinned, which
 * renews the texts and repaints. Theme changes only repaint, since colours are read anew at each
 * paint, while language changes only renew the texts.
 */
#include "gui/shell/ribbon/ribbon_pin_toggle.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QPainter>

RibbonPinToggle::RibbonPinToggle(bool pinned, QWidget *parent)
    : QAbstractButton(parent)
    , m_pinned(pinned) {
    setObjectName(QStringLiteral("ribbonPinToggle"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSize, kSize);
    updateTexts();
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(InterfaceLanguage::instance(), &InterfaceLanguage::changed, this,
            &RibbonPinToggle::updateTexts);
}

void RibbonPinToggle::setPinned(bool pinned) {
    // An unchanged state costs neither new texts nor a repaint.
    if (m_pinned == pinned)
        return;
    m_pinned = pinned;
    updateTexts();
    update();
}

void RibbonPinToggle::updateTexts() {
    // Not shown; names the state for accessibility tools and tests.
    setText(m_pinned ? QStringLiteral("pinned") : QStringLiteral("unpinned"));
    // The face is only a pin or an arrow: the tooltip says what a click does.
    const AppLocalizations texts = AppLocalizations::of();
    setToolTip(m_pinned ? texts.ribbonUnpinToolTip() : texts.ribbonPinToolTip());
}

void RibbonPinToggle::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void RibbonPinToggle::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void RibbonPinToggle::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || isDown()) {
        painter.setPen(Qt::NoPen);
        // Being pressed takes precedence over hovering: alpha 50 while held down, 28 when the
        // pointer only rests on the button.
        painter.setBrush(ColorScheme::withAlpha(c.onSurface, isDown() ? 50 : 28));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
    const int iconSize = 16;
    const QIcon icon(m_pinned ? QStringLiteral(":/nimbara/ribbon/icons/arrow_up.svg")
                              : QStringLiteral(":/nimbara/ribbon/icons/push_pin.svg"));
    const QPixmap pixmap = ThemedIcon::tinted(icon, ColorScheme::withAlpha(c.onSurface, 200),
                                              iconSize, devicePixelRatioF());
    const QRectF target((width() - iconSize) / 2.0, (height() - iconSize) / 2.0, iconSize,
                        iconSize);
    painter.save();
    if (!m_pinned) {
        // Turns about the icon's own centre; rotating alone would swing it around the widget's
        // corner. At 22 pixels the 16 pixel icon starts at 3,3, so the pivot is 11,11.
        painter.translate(target.center());
        painter.rotate(90);
        painter.translate(-target.center());
    }
    painter.drawPixmap(target.toRect(), pixmap);
    painter.restore();
}
