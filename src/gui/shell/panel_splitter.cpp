/*
 * Lays out the explorer panels in a horizontal splitter that no panel can be collapsed out of, and
 * can reset them to equal widths. QSplitter asks createHandle() for its handles, which draw the
 * thin line and repaint when the theme changes.
 */
#include "gui/shell/panel_splitter.h"

#include "gui/widgets/theme.h"

#include <QPainter>

namespace {

class DividerHandle : public QSplitterHandle {
public:
    DividerHandle(Qt::Orientation orientation, QSplitter *parent)
        : QSplitterHandle(orientation, parent) {
        connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &c = Theme::instance()->colors();
        // The surface colour alone is too faint on a white page in the light theme.
        const QColor line = c.isDark() ? c.surface.lighter(140) : c.surface.darker(112);
        // With the 11-pixel handle, width() / 2 is 5, so the line has 5 pixels on each side.
        QPainter(this).fillRect(QRect(width() / 2, 0, 1, height()), line);
    }
};

} // namespace

PanelSplitter::PanelSplitter(QWidget *parent)
    : QSplitter(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("panelSplitter"));
    setHandleWidth(kDividerWidth);
    setChildrenCollapsible(false);
}

void PanelSplitter::shareEqually() {
    const int n = count();
    if (n == 0)
        return;
    // Handles sit between panels, one fewer than the panels: 1011 pixels with two panels give
    // (1011 - 11) / 2 = 500 each.
    const int share = qMax(1, (width() - (n - 1) * handleWidth()) / n);
    setSizes(QList<int>(n, share));
}

QSplitterHandle *PanelSplitter::createHandle() {
    return new DividerHandle(orientation(), this);
}
