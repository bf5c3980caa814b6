/*
 * Paints a faint ring with a 100 degree arc running round it. An endless animation writes the
 * arc's angle and asks for a repaint at each step. The show and hide events start and stop that
 * animation, so a hidden spinner asks for no repaints.
 */
#include "gui/widgets/circular_progress_indicator.h"

#include "gui/widgets/theme.h"

#include <QPainter>
#include <QVariantAnimation>

CircularProgressIndicator::CircularProgressIndicator(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_spin(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_spin->setStartValue(0.0);
    m_spin->setEndValue(360.0);
    m_spin->setDuration(1100);
    m_spin->setLoopCount(-1);
    connect(m_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_angle = v.toReal();
        update();
    });
}

QSize CircularProgressIndicator::sizeHint() const {
    return {m_diameter, m_diameter};
}

void CircularProgressIndicator::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    m_spin->start();
}

void CircularProgressIndicator::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    m_spin->stop();
}

void CircularProgressIndicator::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the box shrinks by half a stroke on each side to keep the
    // ring inside the widget. A diameter of 36 gives a 3.6 px stroke; one of 20 is held at 3.
    const qreal stroke = qMax(3.0, m_diameter / 10.0);
    QRectF box(0, 0, m_diameter, m_diameter);
    box.moveCenter(QRectF(rect()).center());
    box.adjust(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);

    painter.setPen(QPen(ColorScheme::withAlpha(c.primary, 45), stroke));
    painter.drawEllipse(box);
    // At an angle of 90 the arc starts at -1440, which is six o'clock.
    painter.setPen(QPen(c.isDark() ? c.secondary : c.primary, stroke, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are counter-clockwise in 1/16 degree; the arc turns clockwise.
    painter.drawArc(box, qRound(-m_angle * 16), 100 * 16);
}
