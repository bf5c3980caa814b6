/*
 * Shows a panel's tabs as a row of items with a plus button behind them, and lets tabs be dragged
 * along the row or to another panel. The panel owns the tabs; rebuild makes the row from its list,
 * and clicks, closes and drops go back to the panel by index. A drag begins in the event filter,
 * and startDrag stores the tab in a record shared by the bars of the process. The bar under the
 * pointer reads that record to judge the place and, on a drop, passes a copy to its panel.
 */
#include "gui/explorer/explorer_tab_bar.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/explorer/button_labels.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/theme.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace {

// The tab being dragged, for the panel that receives it (drags never leave the process).
TabDragData g_dragged;

} // namespace

ExplorerTabBar::ExplorerTabBar(ExplorerPanelView *panel)
    : QWidget(panel)
    , m_panel(panel)
    , m_row(new QHBoxLayout(this))
    , m_plus(new QToolButton(this)) {
    setObjectName(QStringLiteral("explorerTabBar"));
    setFixedHeight(kHeight);
    setAcceptDrops(true);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_plus->setObjectName(QStringLiteral("newTabButton"));
    m_plus->setAutoRaise(true);
    m_plus->setFixedSize(kPlusWidth, kHeight);
    m_plus->setIconSize(QSize(15, 15));
    m_plus->setToolTip(AppLocalizations::of().newRemote());
    // The filter sees the pointer enter the button, which starts a fetch before the menu is
    // opened.
    m_plus->installEventFilter(this);
    connect(m_plus, &QToolButton::clicked, this, &ExplorerTabBar::showPlusMenu);
    connect(Theme::instance(), &Theme::changed, this, &ExplorerTabBar::rebuild);
}

// Tabs keep their full width while they and the plus button fit; after that they share what the
// button leaves, in equal parts. No tabs gives the full width, which also avoids dividing by zero.
double ExplorerTabBar::calculateTabWidth(int tabCount, int width) {
    if (tabCount >= 1 && tabCount * kTabWidth + kPlusWidth > width)
        return double(width - kPlusWidth) / tabCount;
    return kTabWidth;
}

void ExplorerTabBar::rebuild() {
    // Deletion waits for the event loop, so an item whose own event led here stays valid until
    // that event is done.
    for (CustomTabItem *item : std::as_const(m_items))
        item->deleteLater();
    m_items.clear();
    // This deletes only the layout's entries, not the widgets in them, so the plus button survives
    // and is added again below.
    while (QLayoutItem *item = m_row->takeAt(0))
        delete item;
    const auto &tabs = m_panel->tabs();
    const int selected = m_panel->selectedTabIndex();
    const int width = qFloor(calculateTabWidth(int(tabs.size()), this->width()));
    const QString localDisk = AppLocalizations::of().localDisk();
    for (int i = 0; i < tabs.size(); ++i) {
        const auto &content = tabs.at(i);
        const bool pinned = m_panel->isFirst() && i == 0 && content->isLocal();
        const QString label = content->isLocal() ? localDisk : content->tabLabel;
        // The callbacks hold the index the tab has now, so a change in the order of tabs needs a
        // new rebuild. Each tab must have at least one root item, because the icon is taken from
        // the first.
        auto *item = new CustomTabItem(
            label, i, selected, i == selected, !pinned,
            [panel = m_panel, i] { panel->selectTab(i); },
            [panel = m_panel, i] { panel->removeTabByIndex(i); }, width,
            ExplorerIcons::remoteIcon(content->rootItems.first()), this);
        item->setObjectName(QStringLiteral("tab%1").arg(i));
        item->setToolTip(label);
        item->installEventFilter(this);
        m_items.append(item);
        m_row->addWidget(item);
    }
    const ColorScheme &c = Theme::instance()->colors();
    m_plus->setIcon(
        QIcon(ExplorerIcons::tinted(QStringLiteral("add"), c.onSurface, 15, devicePixelRatioF())));
    m_row->addWidget(m_plus);
    m_row->addStretch(1);
    m_plus->setToolTip(AppLocalizations::of().newRemote());
    update();
}

void ExplorerTabBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The count comes from the items in the row, so a resize adjusts widths without making the
    // items again.
    const int width = qFloor(calculateTabWidth(int(m_items.size()), this->width()));
    for (CustomTabItem *item : std::as_const(m_items))
        item->setTabWidth(width);
}

void ExplorerTabBar::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    // Labels and the tooltip are translated texts copied into the widgets, so a new language needs
    // a new row.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
}

void ExplorerTabBar::showPlusMenu() {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("newTabMenu"));
    const QList<RemoteItem> remotes = FetchRemoteList::instance()->remoteItemList();
    const QString newRemote = AppLocalizations::of().newRemote();
    if (remotes.isEmpty()) {
        menu.addAction(literalLabel(newRemote))->setEnabled(false);
    } else {
        bool hadAlias = false;
        for (int i = 0; i < remotes.size(); ++i) {
            const RemoteItem &remote = remotes.at(i);
            const bool alias = remote.remoteType == QLatin1String("alias");
            // A line goes in wherever a run of aliases ends: for alias, alias, drive, drive it
            // stands before the first drive.
            if (hadAlias && !alias && i > 0 &&
                remotes.at(i - 1).remoteType == QLatin1String("alias"))
                menu.addSeparator();
            hadAlias = hadAlias || alias;
            QAction *action =
                menu.addAction(ExplorerIcons::remoteIcon(remote), literalLabel(remote.remoteName));
            // The name is captured by value, since the remote it comes from belongs to a list
            // local to this method.
            connect(action, &QAction::triggered, this,
                    [panel = m_panel, name = remote.remoteName] { panel->addTab(name); });
        }
        menu.addSeparator();
        QAction *add =
            menu.addAction(ExplorerIcons::icon(QStringLiteral("add")), literalLabel(newRemote));
        connect(add, &QAction::triggered, this, [this] {
            if (explorerServices().showNewRemoteDialog)
                explorerServices().showNewRemoteDialog(this);
        });
    }
    menu.exec(m_plus->mapToGlobal(QPoint(0, m_plus->height())));
}

// A point on no tab, such as one over the plus button, gives the tab count, meaning a place behind
// the last tab.
int ExplorerTabBar::dropIndexAt(const QPoint &position) const {
    for (CustomTabItem *item : m_items)
        if (item->geometry().contains(position))
            return item->index();
    return int(m_items.size());
}

bool ExplorerTabBar::acceptsDrop(const QMimeData *data, int target) const {
    if (!data || !data->hasFormat(QString::fromLatin1(kMimeType)))
        return false;
    // A tab can't be dropped on its own place: tab 2 of panel 0 is refused at index 2 there, but
    // accepted at index 2 of panel 1.
    return !(g_dragged.panelIndex == m_panel->panelIndex() && g_dragged.tabIndex == target);
}

bool ExplorerTabBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_plus && event->type() == QEvent::Enter) {
        FetchRemoteList::instance()->fetchAllRemoteDetails();
        return false;
    }
    auto *item = qobject_cast<CustomTabItem *>(watched);
    if (!item)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A press on the close button is left out, so moving the pointer from there starts no
        // drag.
        if (mouse->button() == Qt::LeftButton && !item->closeButtonRect().contains(mouse->pos())) {
            m_pressed = item;
            m_pressPosition = mouse->pos();
        }
    } else if (event->type() == QEvent::MouseMove && m_pressed == item) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both directions: with a start distance of 10, a move of 6
        // across and 4 down is enough. A shorter one remains a click.
        if ((mouse->buttons() & Qt::LeftButton) &&
            (mouse->pos() - m_pressPosition).manhattanLength() >=
                QApplication::startDragDistance()) {
            // Cleared first because the drag runs its own event loop, and further moves in it must
            // not start a second drag.
            m_pressed = nullptr;
            startDrag(item);
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        m_pressed = nullptr;
    }
    return false;
}

void ExplorerTabBar::startDrag(CustomTabItem *item) {
    const int index = item->index();
    // The item may be older than the panel's tab list, so its index is checked before use.
    if (index < 0 || index >= m_panel->tabs().size())
        return;
    const auto content = m_panel->tabs().at(index);
    g_dragged.tabLabel = content->tabLabel;
    g_dragged.rootItems = QVariant::fromValue(content->rootItems);
    g_dragged.panelIndex = m_panel->panelIndex();
    g_dragged.tabIndex = index;
    auto *data = new QMimeData;
    // The receiving bar checks only that this format is present; the tab itself is read from
    // g_dragged.
    data->setData(QString::fromLatin1(kMimeType),
                  QByteArray::number(g_dragged.panelIndex) + ':' + QByteArray::number(index));
    const QPixmap image = item->grab();
    m_draggedIndex = index;
    update();
    // A rebuild during the drag, for instance after a theme change, can delete the item before
    // exec returns.
    QPointer<CustomTabItem> guard(item);
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(m_pressPosition);
    item->setVisible(false);
    drag->exec(Qt::MoveAction);
    if (guard)
        guard->setVisible(true);
    // Reached after a drop and after a cancelled drag alike, so the tinted block goes away in both
    // cases.
    m_draggedIndex = -1;
    update();
}

void ExplorerTabBar::dragEnterEvent(QDragEnterEvent *event) {
    // Any tab is let in, even over its own place, because Qt sends moves only after an accepted
    // enter; dragMoveEvent then decides for each position.
    if (event->mimeData()->hasFormat(QString::fromLatin1(kMimeType)))
        event->acceptProposedAction();
}

void ExplorerTabBar::dragMoveEvent(QDragMoveEvent *event) {
    const int target = dropIndexAt(event->position().toPoint());
    if (acceptsDrop(event->mimeData(), target)) {
        event->acceptProposedAction();
        m_dropIndex = target;
    } else {
        event->ignore();
        m_dropIndex = -1;
    }
    update();
}

void ExplorerTabBar::dragLeaveEvent(QDragLeaveEvent *) {
    m_dropIndex = -1;
    // Entries dragged over the row were refused by the panel, which is not told they left.
    m_panel->noDropHint()->endDrag();
    update();
}

void ExplorerTabBar::dropEvent(QDropEvent *event) {
    const int target = dropIndexAt(event->position().toPoint());
    m_dropIndex = -1;
    update();
    if (!acceptsDrop(event->mimeData(), target))
        return;
    event->acceptProposedAction();
    // Copied because the queued call runs later, when another drag may have overwritten the shared
    // record.
    const TabDragData drag = g_dragged;
    // Rebuilding the row deletes the tab item the drag began on; let the drag finish first.
    QMetaObject::invokeMethod(
        m_panel,
        [panel = QPointer<ExplorerPanelView>(m_panel), drag, target] {
            if (panel)
                panel->handleTabDrop(drag, target);
        },
        Qt::QueuedConnection);
}

void ExplorerTabBar::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The place of the dragged tab: an empty block tinted with the primary colour.
    if (m_draggedIndex >= 0 && m_draggedIndex < m_items.size()) {
        const QRectF place = m_items.at(m_draggedIndex)->geometry();
        QPainterPath path;
        // The shape reaches 8 px below the tab and the clip cuts that part off, so only the top
        // corners look round.
        path.addRoundedRect(place.adjusted(0, 0, 0, 8), 8, 8);
        painter.setClipRect(place);
        painter.fillPath(path, ColorScheme::withAlpha(c.primary, 77));
        painter.setClipping(false);
    }
    if (m_dropIndex >= 0) {
        // An index equal to the tab count has no item, so the mark stands at the plus button,
        // where the tab would be added.
        const int x = m_dropIndex < m_items.size() ? m_items.at(m_dropIndex)->geometry().left()
                                                   : m_plus->geometry().left();
        painter.fillRect(QRect(x, 4, 2, height() - 8), c.isDark() ? c.secondary : c.primary);
    }
}
