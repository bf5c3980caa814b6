/*
 * Blends an icon face into a label face as the pointer enters, and back as it leaves. One progress
 * value from 0 to 1 drives both the width and the opacities: the pointer events start an animation
 * towards an end value, and each step stores the progress, has the layout ask for the size again
 * and repaints.
 */
#include "gui/widgets/custom_icon_text_button.h"

#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QPainter>
#include <QVariantAnimation>

namespace {
constexpr int kHeight = 35;
constexpr int kTextButtonIconSize = 22;
} // namespace

CustomIconTextButton::CustomIconTextButton(const QIcon &icon, const QString &label,
                                           std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent)
    , m_onPressed(std::move(onPressed))
    , m_animation(new QVariantAnimation(this)) {
    setIcon(icon);
    setText(label);
    // At rest the label is not visible, so the tooltip carries it.
    setToolTip(label);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // With a fixed policy the widget takes exactly its size hint, which is how the animated width
    // reaches the layout.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toReal();
        // Without this the layout would keep the old width and the label would be cut off.
        updateGeometry();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

QFont CustomIconTextButton::labelFont() const {
    QFont f = font();
    f.setPixelSize(12);
    return f;
}

int CustomIconTextButton::iconFaceWidth() const {
    return kHeight;
}

// The label's width plus 10 px of padding at each end.
int CustomIconTextButton::textFaceWidth() const {
    return QFontMetrics(labelFont()).horizontalAdvance(text()) + 2 * 10;
}

// Interpolates between the two widths. A label of 80 px has a face of 100, so halfway the width is
// 35 + 65 * 0.5 = 67.5, rounded to 68.
QSize CustomIconTextButton::sizeHint() const {
    const qreal width = iconFaceWidth() + (textFaceWidth() - iconFaceWidth()) * m_progress;
    return {qRound(width), kHeight};
}

// Starts from the present progress, not from an end, so a pointer that leaves midway turns the
// blend round without a jump. The way back takes the full 200 ms even if it is short.
void CustomIconTextButton::animateTo(qreal target) {
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

void CustomIconTextButton::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    animateTo(1.0);
}

void CustomIconTextButton::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    animateTo(0.0);
}

QColor CustomIconTextButton::labelFaceColor() const {
    // The label face is the theme's surface, never an accent-derived colour: on-primary turns
    // black or white with the accent, and the label is written in on-surface.
    const ColorScheme &c = Theme::instance()->colors();
    if (!isDown())
        return c.surface;
    // While pressed, the face moves away from the plain surface: brighter in a dark theme,
    // slightly darker in a light one.
    return c.isDark() ? c.surfaceBright : c.surface.darker(110);
}

// Checked against the face as it is now, so the pressed face gets its own answer.
QColor CustomIconTextButton::labelTextColor() const {
    return readable_color::textOn(labelFaceColor(), Theme::instance()->colors().onSurface);
}

void CustomIconTextButton::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // At a progress of 0.25 the icon is drawn at 0.75 and the label face at 0.25. At either end
    // the invisible face is skipped.
    if (m_progress < 1.0) {
        painter.setOpacity(1.0 - m_progress);
        const QColor iconColor = c.isDark() ? QColor(Qt::white) : QColor(0, 0, 0, 222);
        const QPixmap pixmap =
            ThemedIcon::tinted(icon(), iconColor, kTextButtonIconSize, devicePixelRatioF());
        QRect target(0, 0, kTextButtonIconSize, kTextButtonIconSize);
        target.moveCenter(rect().center());
        painter.drawPixmap(target, pixmap);
    }
    if (m_progress > 0.0) {
        painter.setOpacity(m_progress);
        // Of the 35 px height 26 remain, and a radius of half that gives round ends.
        const QRectF face = QRectF(rect()).adjusted(0.5, 4.5, -0.5, -4.5);
        painter.setPen(QPen(c.onSurface, 1));
        painter.setBrush(labelFaceColor());
        painter.drawRoundedRect(face, face.height() / 2, face.height() / 2);
        painter.setFont(labelFont());
        painter.setPen(labelTextColor());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        // The faces above leave their own opacity on the painter; the focus ring must not fade
        // with them.
        painter.setOpacity(1.0);
        painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    }
}
