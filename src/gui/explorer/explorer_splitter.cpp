/*
 * Splits an area between tree and list and keeps the tree's share steady while the area changes
 * size. Dragging the divider works the share out from the pane sizes, and a resize turns the
 * stored share back into sizes. The handle paints a centred mark in the theme's colour, turned a
 * quarter when the panes are stacked.
 */
#include "gui/explorer/explorer_splitter.h"

#include "gui/explorer/explorer_icons.h"
#include "gui/widgets/theme.h"

#include <QPainter>
#include <QResizeEvent>

namespace {

class DividerHandle : public QSplitterHandle {
public:
    using QSplitterHandle::QSplitterHandle;

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &c = Theme::instance()->colors();
        QPainter painter(this);
        QPixmap mark = ExplorerIcons::tinted(QStringLiteral("drag_handle"),
                                             ColorScheme::withAlpha(c.onSurface, 110), 12,
                                             devicePixelRatioF());
        if (orientation() == Qt::Vertical)
            mark = mark.transformed(QTransform().rotate(90));
        const QSizeF size = mark.deviceIndependentSize();
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2),
                           mark);
    }
};

} // namespace

ExplorerSplitter::ExplorerSplitter(Qt::Orientation orientation, QWidget *parent)
    : QSplitter(orientation, parent) {
    setHandleWidth(kDividerSize);
    setChildrenCollapsible(true);
    setOpaqueResize(true);
    connect(this, &QSplitter::splitterMoved, this, [this] {
        const QList<int> parts = sizes();
        const int total = parts.value(0) + parts.value(1);
        // With both panes at zero there is no share to work out, so the last one stays.
        if (total > 0)
            m_treeRatio = double(parts.value(0)) / total;
    });
}

double ExplorerSplitter::treeRatio() const {
    return m_treeRatio;
}

void ExplorerSplitter::setTreeRatio(double ratio) {
    m_treeRatio = qBound(0.0, ratio, 1.0);
    const int total = (orientation() == Qt::Horizontal ? width() : height()) - kDividerSize;
    if (total > 0) {
        int tree = qRound(total * m_treeRatio);
        // The floor changes only the sizes, not m_treeRatio: at width 410 and share 0.3, 120 of
        // 400 becomes 140, and a wider view returns to 0.3.
        if (orientation() == Qt::Horizontal && tree > 0)
            tree = qMax(tree, qMin(kMinTreeWidth, total / 2));
        setSizes({tree, total - tree});
    }
}

QSplitterHandle *ExplorerSplitter::createHandle() {
    return new DividerHandle(orientation(), this);
}

void ExplorerSplitter::resizeEvent(QResizeEvent *event) {
    QSplitter::resizeEvent(event);
    setTreeRatio(m_treeRatio);
}
