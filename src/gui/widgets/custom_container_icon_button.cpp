/*
 * Draws a label and an optional icon as one centred group on the frame that the base class paints.
 * The base also takes the press and hover callbacks and supplies the foreground colour. The size
 * hint and the painting measure with the same font and the same gap, so a change to one needs the
 * other.
 */
#include "gui/widgets/custom_container_icon_button.h"

#include "gui/widgets/themed_icon.h"

#include <QPainter>

namespace {
constexpr int kIconTextGap = 5;
}

CustomContainerIconButton::CustomContainerIconButton(bool isDisabled,
                                                     std::function<void()> onPressed,
                                                     const QString &label, const QIcon &icon,
                                                     std::function<void(bool)> onHover,
                                                     bool iconFirst, QWidget *parent)
    : HoverButton(isDisabled, std::move(onPressed), std::move(onHover), parent)
    , m_iconFirst(iconFirst) {
    setText(label);
    setIcon(icon);
}

QFont CustomContainerIconButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    return f;
}

// Without an icon its gap is dropped too, so a plain label stays evenly padded.
QSize CustomContainerIconButton::sizeHint() const {
    const QFontMetrics fm(labelFont());
    const int iconPart = icon().isNull() ? 0 : kIconSize + kIconTextGap;
    return {fm.horizontalAdvance(text()) + iconPart + 2 * kPadX + 2,
            qMax(kIconSize, fm.height()) + 2 * kPadY + 2};
}

void CustomContainerIconButton::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintFrame(painter);

    const QColor fg = foregroundColor();
    const QFont f = labelFont();
    const QFontMetrics fm(f);
    const bool hasIcon = !icon().isNull();
    const int textWidth = fm.horizontalAdvance(text());
    const int total = textWidth + (hasIcon ? kIconSize + kIconTextGap : 0);
    const QRect face = faceRect();
    // A group 80 px wide in a face of 100 starts 10 px in. From here x is the left edge of the
    // next part to draw.
    int x = face.left() + (face.width() - total) / 2;

    // The target is in logical pixels; the device pixel ratio goes to the tinting for the pixmap's
    // resolution.
    auto drawIcon = [&](int left) {
        const QPixmap pixmap = ThemedIcon::tinted(icon(), fg, kIconSize, devicePixelRatioF());
        painter.drawPixmap(QRect(left, face.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize),
                           pixmap);
    };
    painter.setFont(f);
    painter.setPen(fg);
    if (hasIcon && m_iconFirst) {
        drawIcon(x);
        x += kIconSize + kIconTextGap;
    }
    painter.drawText(QRect(x, face.top(), textWidth, face.height()), Qt::AlignVCenter, text());
    // Moves past the label and the gap, where a trailing icon belongs.
    x += textWidth + kIconTextGap;
    if (hasIcon && !m_iconFirst)
        drawIcon(x);
}
