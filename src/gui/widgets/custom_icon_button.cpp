/*
 * Shows a single icon centred on the frame painted by the base class, which also handles the press
 * and hover callbacks. The icon is tinted at each paint with the base's current foreground colour,
 * so it follows the button's state.
 */
#include "gui/widgets/custom_icon_button.h"

#include "gui/widgets/themed_icon.h"

#include <QPainter>

CustomIconButton::CustomIconButton(bool isDisabled, std::function<void()> onPressed,
                                   const QIcon &icon, std::function<void(bool)> onHover,
                                   QWidget *parent)
    : HoverButton(isDisabled, std::move(onPressed), std::move(onHover), parent) {
    setIcon(icon);
}

QSize CustomIconButton::sizeHint() const {
    return {kIconSize + 2 * kPadX + 2, kIconSize + 2 * kPadY + 2};
}

void CustomIconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintFrame(painter);
    const QPixmap pixmap =
        ThemedIcon::tinted(icon(), foregroundColor(), kIconSize, devicePixelRatioF());
    // Logical pixels: the pixmap may hold more on a dense display.
    QRect target(0, 0, kIconSize, kIconSize);
    target.moveCenter(rect().center());
    painter.drawPixmap(target, pixmap);
}
