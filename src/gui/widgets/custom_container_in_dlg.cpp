/*
 * Wraps one child in a padded box and paints a rounded background behind it. A decoration given at
 * construction replaces the default look as a whole; otherwise the colours are read from the theme
 * at each paint, so a theme change needs only a repaint.
 */
#include "gui/widgets/custom_container_in_dlg.h"

#include "gui/widgets/theme.h"

#include <QPainter>
#include <QVBoxLayout>

CustomContainerInDlg::CustomContainerInDlg(int width, int height, int padding, QWidget *child,
                                           std::optional<BoxDecoration> decoration, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_decoration(std::move(decoration)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    // The layout makes this box the child's parent, and with that its owner. A null child leaves
    // an empty box.
    if (m_child)
        layout->addWidget(m_child);
    if (width >= 0)
        setFixedWidth(width);
    if (height >= 0)
        setFixedHeight(height);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
}

void CustomContainerInDlg::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    BoxDecoration look;
    if (m_decoration)
        look = *m_decoration;
    else
        look = BoxDecoration{c.surfaceBright.isValid() ? c.surfaceBright : c.surface, QColor(), 10};

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = rect();
    if (look.border.isValid()) {
        painter.setPen(QPen(look.border, 1));
        // Half a pixel inwards puts the 1 px outline on whole pixels and inside the widget.
        box.adjust(0.5, 0.5, -0.5, -0.5);
    } else {
        painter.setPen(Qt::NoPen);
    }
    painter.setBrush(look.fill.isValid() ? QBrush(look.fill) : QBrush(Qt::NoBrush));
    painter.drawRoundedRect(box, look.radius, look.radius);
}
