/*
 * Keeps a list of tab labels and one selected index, shows them as a row of tab items, and paints
 * a mock explorer body beneath. Methods that change the tabs alter m_tabs and m_selected first and
 * then call rebuildTabs. The body is drawn from the theme and layout setting read in paintEvent,
 * so a change of either needs only a repaint. The first panel treats index 0 as its local tab and
 * refuses to remove it.
 */
#include "gui/shell/explorer_panel_placeholder.h"

#include "core/settings/settings_controller.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
const QString kLocalTab = QStringLiteral("/");
}

ExplorerPanelPlaceholder::ExplorerPanelPlaceholder(bool isFirst, int panelIndex, QWidget *parent)
    : QWidget(parent)
    , m_isFirst(isFirst)
    , m_panelIndex(panelIndex)
    , m_tabRow(new QHBoxLayout) {
    setObjectName(QStringLiteral("explorerPanel%1").arg(panelIndex));
    if (m_isFirst)
        m_tabs.append(kLocalTab);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(0);
    layout->addLayout(m_tabRow);
    layout->addStretch(1);
    rebuildTabs();
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    connect(SettingsController::instance(), &SettingsController::changed, this,
            qOverload<>(&QWidget::update));
}

void ExplorerPanelPlaceholder::rebuildTabs() {
    // takeAt hands over the layout item, so it is deleted here with its widget; the closing
    // stretch has a null widget, which delete ignores.
    while (QLayoutItem *item = m_tabRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < m_tabs.size(); ++i) {
        const bool local = m_isFirst && i == 0;
        const QIcon icon =
            ThemedIcon::icon(local ? QStringLiteral("drive") : QStringLiteral("cloud"));
        // Each item captures its position, which goes stale when a tab is added or removed, so the
        // row is made anew rather than patched.
        auto *tab = new CustomTabItem(
            m_tabs.at(i), i, m_selected, i == m_selected, !local,
            [this, i] {
                m_selected = i;
                rebuildTabs();
            },
            [this, i] { removeTabByIndex(i); }, 160, icon, this);
        m_tabRow->addWidget(tab);
    }
    m_tabRow->addStretch(1);
    update();
}

void ExplorerPanelPlaceholder::resetTabs() {
    m_tabs = m_isFirst ? QStringList{kLocalTab} : QStringList{};
    m_selected = 0;
    rebuildTabs();
}

void ExplorerPanelPlaceholder::removeTabByIndex(int index, bool) {
    if (index < 0 || index >= m_tabs.size() || (m_isFirst && index == 0))
        return;
    m_tabs.removeAt(index);
    // A selection at or after the removed tab moves one left: with tab 2 of four selected,
    // removing 1 gives 1, the same tab, and removing 2 gives 1, its left neighbour; removing 3
    // leaves 2. An empty list ends at 0.
    m_selected = qBound(0, m_selected >= index ? m_selected - 1 : m_selected,
                        qMax(0, int(m_tabs.size()) - 1));
    rebuildTabs();
}

void ExplorerPanelPlaceholder::addTabWithRootItems(const QVariant &, const QString &tabLabel,
                                                   std::optional<int> atIndex) {
    int at = atIndex.value_or(-1);
    // A missing, negative or too large index appends: with three tabs, 3 and 7 both give 3.
    if (at < 0 || at > m_tabs.size())
        at = int(m_tabs.size());
    m_tabs.insert(at, tabLabel);
    m_selected = at;
    rebuildTabs();
}

// The tabs live in memory alone, so there is nothing to store, and removeTabByIndex ignores its
// save flag.
void ExplorerPanelPlaceholder::saveTabs() {}

void ExplorerPanelPlaceholder::selectOrAddTabUsingRemoteName(const QString &remoteName) {
    // Labels are compared exactly and the first match wins, so a remote already open is selected,
    // not added twice.
    const qsizetype found = m_tabs.indexOf(remoteName);
    if (found >= 0) {
        m_selected = int(found);
        rebuildTabs();
        return;
    }
    addTabWithRootItems({}, remoteName);
}

void ExplorerPanelPlaceholder::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF body = QRectF(rect()).adjusted(0, CustomTabItem::kHeight, 0, 0);
    QPainterPath path;
    path.addRoundedRect(body, 8, 8);
    painter.fillPath(path, c.isDark() ? c.surface.darker(130) : QColor(0xFFF6F7F9));
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 28), 1));
    painter.drawPath(path);

    // The explorer view's two parts, side by side or stacked as the layout setting says.
    const bool vertical =
        SettingsController::instance()->state().explorerViewLayout == ExplorerViewLayout::vertical;
    const QRectF inner = body.adjusted(12, 12, -12, -12);
    QRectF tree;
    QRectF list;
    if (vertical) {
        // The tree takes 35% less half the gap: an inner height of 400 gives it 134, then 12 of
        // gap and 254 for the list.
        tree = QRectF(inner.left(), inner.top(), inner.width(), inner.height() * 0.35 - 6);
        list = QRectF(inner.left(), tree.bottom() + 12, inner.width(),
                      inner.bottom() - tree.bottom() - 12);
    } else {
        // The tree takes 30% up to 240: an inner width of 600 gives 180 and a list of 408, 1000
        // gives 240 and 748.
        tree = QRectF(inner.left(), inner.top(), qMin(240.0, inner.width() * 0.3), inner.height());
        list = QRectF(tree.right() + 12, inner.top(), inner.right() - tree.right() - 12,
                      inner.height());
    }
    const QColor part = c.isDark() ? c.surface : QColor(0xFFFFFFFF);
    for (const QRectF &r : {tree, list}) {
        if (r.width() <= 0 || r.height() <= 0)
            continue;
        QPainterPath p;
        p.addRoundedRect(r, 6, 6);
        painter.fillPath(p, part);
        painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 20), 1));
        painter.drawPath(p);
    }
    // Faint rows hint at the listing to come.
    painter.setPen(Qt::NoPen);
    const QColor row = ColorScheme::withAlpha(c.onSurface, 14);
    for (int i = 0; i < 6; ++i) {
        const qreal y = list.top() + 16 + i * 26;
        if (y + 10 > list.bottom())
            break;
        painter.setBrush(row);
        painter.drawRoundedRect(QRectF(list.left() + 16, y, 18, 10), 3, 3);
        painter.drawRoundedRect(
            QRectF(list.left() + 44, y, list.width() * (0.55 - 0.05 * (i % 3)), 10), 3, 3);
        // The tree is checked on its own, as it is shorter than the list when stacked.
        const qreal ty = tree.top() + 16 + i * 26;
        if (ty + 10 < tree.bottom())
            painter.drawRoundedRect(
                QRectF(tree.left() + 16 + (i % 3) * 12, ty, tree.width() * 0.5, 10), 3, 3);
    }
    const QPixmap cloud =
        ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("cloud")),
                           ColorScheme::withAlpha(c.primary, 70), 56, devicePixelRatioF());
    // Below the hinted rows, where the listing would end.
    const QPointF center(list.center().x(), list.top() + list.height() * 0.72);
    painter.drawPixmap(QPointF(center.x() - 28, center.y() - 28), cloud);
}
