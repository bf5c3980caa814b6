/*
 * One explorer panel: a tab bar above a stack that shows the remote grid while there are no tabs,
 * else the selected tab's view. Methods that change tabs edit two parallel lists, the tab contents
 * and their tree keys, and then call rebuild(), which creates and removes views to match and
 * refreshes the tab bar. Views are found by the content's element key, so they survive reordering.
 * saveTabs() and loadTabs() keep the remote tabs in the settings, while local-disk tabs are made
 * anew. The coroutines watch the panel through a QPointer, because it can be destroyed while they
 * wait.
 */
#include "gui/explorer/explorer_panel_view.h"
#include "core/base/next_signal.h"
#include "core/settings/settings_state.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/base/path_helpers.h"
#include "core/files/folder_listing.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "core/server/windows_drive.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/explorer_file_list.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/explorer_tab_bar.h"
#include "gui/explorer/explorer_tree_view.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/local_cloud_folders.h"
#include "gui/explorer/remote_grid.h"
#include "gui/widgets/theme.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

ExplorerPanelView::ExplorerPanelView(bool isFirst, int panelIndex, QWidget *parent, bool startTabs)
    : QWidget(parent)
    , m_isFirst(isFirst)
    , m_panelIndex(panelIndex)
    , m_tabBar(new ExplorerTabBar(this))
    , m_stack(new QStackedWidget(this))
    , m_grid(new RemoteGrid(panelIndex, this))
    , m_noDropHint(new DragFeedback(nullptr, nullptr, false, this)) {
    setObjectName(QStringLiteral("explorerPanel%1").arg(panelIndex));
    m_noDropHint->setObjectName(QStringLiteral("noDropHint"));
    m_noDropHint->hide();
    setAcceptDrops(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_tabBar);
    column->addWidget(m_stack, 1);
    m_stack->addWidget(m_grid);
    connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    // With no tabs yet, this puts the grid on show.
    rebuild();
    if (startTabs) {
        // Tabs are opened from the event loop, after the constructor has returned. Passing the
        // panel as context drops the call if the panel is destroyed first.
        QTimer::singleShot(0, this, [this] {
            if (m_isFirst)
                start();
            else
                loadTabs();
        });
    }
}

ExplorerPanelView::~ExplorerPanelView() = default;

// Opens the local-disk tab, then the saved ones. The order matters, since loadTabs() appends
// behind the tabs already there.
QCoro::Task<> ExplorerPanelView::start() {
    QPointer<ExplorerPanelView> self(this);
    co_await addLocalDiskTab();
    if (!self)
        co_return;
    co_await loadTabs();
    if (!self)
        co_return;
    // Each restored tab selected itself when it was added, so the first one is selected again at
    // the end.
    selectTab(0);
}

void ExplorerPanelView::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const ColorScheme &c = Theme::instance()->colors();
    painter.fillRect(rect(), c.isDark() ? QColor(0x1E1E1E) : QColor(0xF3F3F3));
}

void ExplorerPanelView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        m_tabBar->rebuild(); // the local tab's label follows the interface language
}

void ExplorerPanelView::dragEnterEvent(QDragEnterEvent *event) {
    // Taken only to follow the drag with the hint; every move below refuses the drop.
    if (!ExplorerListView::itemsOf(event->mimeData()).isEmpty())
        event->accept();
}

void ExplorerPanelView::dragMoveEvent(QDragMoveEvent *event) {
    const QList<FileItemPtr> items = ExplorerListView::itemsOf(event->mimeData());
    // Drags without file entries are ignored, and no hint is shown for them.
    if (items.isEmpty()) {
        event->ignore();
        return;
    }
    // The pointer is outside any list that takes drops here, so a target set earlier must not stay
    // marked.
    dragTargetProvider()->set(nullptr);
    m_noDropHint->followDrag(event, items, event->position().toPoint());
    event->ignore();
}

void ExplorerPanelView::dragLeaveEvent(QDragLeaveEvent *) {
    m_noDropHint->endDrag();
}

void ExplorerPanelView::dropEvent(QDropEvent *event) {
    m_noDropHint->endDrag();
    event->ignore();
}

ExplorerView *ExplorerPanelView::viewAt(int index) const {
    if (index < 0 || index >= m_tabViewContents.size())
        return nullptr;
    // A content that has no view yet also gives null.
    return m_views.value(m_tabViewContents.at(index)->elementKey);
}

// Fills in only a missing name, so the names readLocalRoots() gives to cloud folders are kept. A
// local root "/" becomes the localized disk label followed by " (/)".
void ExplorerPanelView::giveDisplayName(RemoteItem &root) {
    if (root.displayName)
        return;
    root.displayName = root.isLocal ? AppLocalizations::of().localDisk() + QStringLiteral(" (") +
                                          root.remoteName + QLatin1Char(')')
                                    : root.remoteName;
}

// Brings the widgets in line with the tab contents. Call it after every change to the content list
// or the selected index; it can be repeated freely, since a tab that has its view keeps it.
void ExplorerPanelView::rebuild() {
    // Views live as long as their contents; hidden tabs keep their folders and listings.
    QSet<quint64> alive;
    for (int i = 0; i < m_tabViewContents.size(); ++i) {
        const ExplorerTabViewContentPtr content = m_tabViewContents.at(i);
        alive.insert(content->elementKey);
        if (m_views.value(content->elementKey))
            continue;
        // A new view opens at the root of the folder last selected in this content, else at the
        // first root. first() relies on rootItems not being empty, which addTabWithRootItems()
        // checks.
        const RemoteItem start = content->selectedFolder && content->selectedFolder->remoteItem
                                     ? *content->selectedFolder->remoteItem
                                     : content->rootItems.first();
        // The view's callback holds the content weakly, so a view waiting for deletion does not
        // keep a closed tab's content alive.
        std::weak_ptr<ExplorerTabViewContent> weak = content;
        QPointer<ExplorerPanelView> self(this);
        auto *view = new ExplorerView(
            content->rootItems, start, m_panelIndex, content->tabIndex,
            [self, weak](FileItemPtr folder) {
                if (self && weak.lock())
                    self->onSelectedItemChanged(weak.lock(), folder);
            },
            content->treeViewKey, m_stack);
        m_views.insert(content->elementKey, view);
        m_stack->addWidget(view);
    }
    // Views whose content has left the list are dropped. deleteLater() lets a view finish the call
    // that led here, and erase() returns the next valid iterator.
    for (auto it = m_views.begin(); it != m_views.end();) {
        if (!alive.contains(it.key())) {
            if (it.value())
                it.value()->deleteLater();
            it = m_views.erase(it);
        } else {
            ++it;
        }
    }
    // A remote card clicked to open the first tab holds the focus; the stack would hand it to the
    // first focusable widget of the new page, the path field, whose focus opens the folder popup.
    QWidget *const focused = QApplication::focusWidget();
    // This has to be read before the stack changes its page, because hiding the grid moves the
    // focus away from it.
    const bool focusOnGrid = focused && (focused == m_grid || m_grid->isAncestorOf(focused));
    if (m_tabViewContents.isEmpty()) {
        m_stack->setCurrentWidget(m_grid);
    } else {
        // Keeps the index valid after a removal: with two tabs left, a selected index of 2 becomes
        // 1.
        m_selectedTabIndex = qBound(0, m_selectedTabIndex, int(m_tabViewContents.size()) - 1);
        ExplorerView *const current = viewAt(m_selectedTabIndex);
        m_stack->setCurrentWidget(current);
        if (focusOnGrid && current && current->fileList() && current->fileList()->widget())
            current->fileList()->widget()->setFocus(Qt::OtherFocusReason);
    }
    m_tabBar->rebuild();
    // Sent last, so listeners find the views, the selection and the tab bar already up to date.
    Q_EMIT tabsChanged();
}

void ExplorerPanelView::onSelectedItemChanged(const ExplorerTabViewContentPtr &content,
                                              const FileItemPtr &folder) {
    // rebuild() and getCurrentRemoteAndPath() read this folder later, so the tab remembers its
    // place without asking the view.
    content->selectedFolder = folder;
}

void ExplorerPanelView::addTab(const QString &remoteName, const QString &remoteType,
                               const std::optional<QString> &provider, bool save) {
    appLogDebug(QStringLiteral("addTab: ") + remoteName);
    // The entry in the shared remote list is preferred. The type and provider passed in build a
    // root only when the list has none of that name.
    std::optional<RemoteItem> root = FetchRemoteList::instance()->getRemoteItem(remoteName);
    if (!root)
        root = RemoteItem(remoteName, remoteType, false, QString(), provider);
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("open_remote_add_tab"),
        {{QStringLiteral("type"), remoteType},
         {QStringLiteral("provider"), provider ? QVariant(*provider) : QVariant()}});
    addTabWithRootItems(QList<RemoteItem>{*root});
    if (save)
        saveTabs();
}

// Every new tab goes through here. The roots are taken by value because missing display names are
// filled in on the copy, and the new tab becomes the selected one.
void ExplorerPanelView::addTabWithRootItems(QList<RemoteItem> rootItems, std::optional<int> atIndex,
                                            QString tabLabel) {
    if (rootItems.isEmpty())
        return; // a tab always has a root
    const QString label = tabLabel.isEmpty() ? rootItems.first().remoteName : tabLabel;
    for (RemoteItem &root : rootItems) {
        appLogDebug(QStringLiteral("addTabWithRootItems: %1, atIndex: %2, remoteItem: %3")
                        .arg(label, atIndex ? QString::number(*atIndex) : QStringLiteral("null"),
                             root.toString()));
        giveDisplayName(root);
    }
    // An index equal to the size is valid and appends. With three tabs, 3 is in range, while 4, -1
    // or no index also end up at position 3.
    const bool inRange = atIndex && *atIndex >= 0 && *atIndex <= m_tabViewContents.size();
    const int position = inRange ? *atIndex : int(m_tabViewContents.size());
    auto key = std::make_shared<ExplorerTreeViewKey>();
    QPointer<ExplorerPanelView> self(this);
    // The close callback is handed the content as an argument instead of capturing it; a captured
    // shared pointer would make the content own itself and never be freed.
    auto content = std::make_shared<ExplorerTabViewContent>(
        label, m_panelIndex, position, rootItems,
        [self](const ExplorerTabViewContentPtr &c) {
            if (self)
                self->removeTab(c);
        },
        key);
    // Contents and tree keys must be inserted at the same position, since removal and reordering
    // treat the two lists as parallel.
    m_tabViewContents.insert(position, content);
    m_treeViewKeys.insert(position, key);
    m_selectedTabIndex = position;
    rebuild();
}

void ExplorerPanelView::addTabWithRootItems(const QVariant &rootItems, const QString &tabLabel,
                                            std::optional<int> atIndex) {
    // A variant that holds another type yields an empty list, which the overload above turns away,
    // so no tab is added.
    addTabWithRootItems(rootItems.value<QList<RemoteItem>>(), atIndex, tabLabel);
}

// Tells a local place from a remote one and returns the local path, or nothing for a remote.
// "/:home/u" gives "/home/u", "C:/:docs" gives "C:/docs", and "tmp/a:b" is local because a slash
// comes before the colon. "work" and "work:docs" are remotes.
std::optional<QString> ExplorerPanelView::localPathOf(const QString &place) {
    if (place.isEmpty())
        return std::nullopt;
    // "/:path" and "C:/:path": a local root and a path below it.
    const qsizetype colon = place.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        // A bare word is a remote's name; a path ("tmp/x" as the local tab lists it) is local.
        if (!place.contains(QLatin1Char('/')))
            return std::nullopt;
        return addLeadingSlash(place);
    }
    const QString before = place.left(colon);
    if (before == QLatin1String("/") || place.startsWith(QLatin1String("/:")))
        return addLeadingSlash(place.mid(colon + 1));
    // The drive check must come before the slash check below. In "C:/docs" the text before the
    // colon is just "C", which would otherwise pass for a remote's name.
    if (isLocalFs(place.left(3)))
        return place.startsWith(place.left(3) + QLatin1Char(':')) ? place.left(3) + place.mid(4)
                                                                  : place;
    // A remote's name holds no "/": before the first ":" with one, it is a local path whose
    // names hold a ":".
    if (before.contains(QLatin1Char('/')))
        return addLeadingSlash(place);
    return std::nullopt;
}

// Shows a local path in the panel's first local tab, opening one when there is none. The path is
// taken by value because the coroutine can outlive the caller's string.
QCoro::Task<> ExplorerPanelView::openLocalFolder(QString path) {
    QPointer<ExplorerPanelView> self(this);
    int index = -1;
    for (int i = 0; i < m_tabViewContents.size() && index < 0; ++i)
        if (m_tabViewContents.at(i)->isLocal())
            index = i;
    if (index < 0) {
        // A panel without the local-disk tab opens one, as a local tab dragged here would be:
        // over the same roots, and never saved.
        QList<RemoteItem> roots = m_localRootItems;
        if (roots.isEmpty())
            roots = readLocalRoots(ConnectionController::instance()->isInternalSelected(),
                                   qEnvironmentVariable("HOME"));
        for (RemoteItem &root : roots)
            giveDisplayName(root);
        addTabWithRootItems(roots, std::nullopt, AppLocalizations::of().localDisk());
        // The tab was added without an index, so it is the last one.
        index = int(m_tabViewContents.size()) - 1;
    } else {
        selectTab(index);
    }
    // The roots and the key are copied because tabs can be moved or closed during the lookups
    // below, which would make the index stale. The root pointer points into this copy.
    const QList<RemoteItem> roots = m_tabViewContents.at(index)->rootItems;
    const quint64 key = m_tabViewContents.at(index)->elementKey;
    // The drive root ("/" or "C:/") that holds the path, and the path below it.
    const RemoteItem *root = &roots.first();
    // The first root is the fallback. "/" is skipped as a prefix since it would match every Unix
    // path, so cloud folders, whose root is also "/", do not replace the plain disk. With "C:/"
    // and "D:/", the path "d:/music" picks "D:/".
    for (const RemoteItem &candidate : roots)
        if (candidate.remoteName != QLatin1String("/") &&
            path.startsWith(candidate.remoteName, Qt::CaseInsensitive))
            root = &candidate;
    const QString drive = root->remoteName;
    const RemoteItem rootItem = *root;
    // For root "D:/", the path "D:/music/" becomes "music"; the root itself becomes an empty path.
    QString relative = path.mid(drive.size());
    while (relative.endsWith(QLatin1Char('/')))
        relative.chop(1);
    // A finished transfer names a file as often as a folder: its folder opens then. A folder
    // that is gone leaves the tab where it was.
    FileItemPtr folder;
    // Climbs one level after each failed lookup until a folder is found or the root itself has
    // been tried. For "music/a.mp3", where a.mp3 is a file, the second lookup asks for "music".
    for (QString candidate = relative; !folder;) {
        auto lookup = checkFolderExists(drive, candidate);
        folder = co_await std::move(lookup);
        if (!self)
            co_return;
        if (folder || candidate.isEmpty())
            break;
        candidate = getParentPath(candidate);
    }
    // The view is looked up only now, by key, because its tab may have been closed or replaced
    // during the wait.
    ExplorerView *view = m_views.value(key);
    if (!folder || !view)
        co_return;
    // The name is the last part of the path, "b" for "a/b"; a drive root has no such part and
    // takes the drive's name.
    folder->Name = folder->Path.isEmpty() ? drive : folder->Path.section(QLatin1Char('/'), -1);
    // The folder must carry its root, from which getCurrentRemoteAndPath() takes the remote's
    // name.
    folder->remoteItem = std::make_shared<RemoteItem>(rootItem);
    view->onFolderSelectedByListView(folder);
}

void ExplorerPanelView::selectOrAddTabUsingRemoteName(const QString &remoteName) {
    // Local places are handled first, so the tab search below deals with remotes alone. The
    // returned task is not awaited; opening the folder goes on by itself.
    if (const std::optional<QString> local = localPathOf(remoteName)) {
        openLocalFolder(*local);
        return;
    }
    const QString fs = getFsAndPath(remoteName).first;
    // Tabs store the bare name, so the colon goes before the comparison: "work:" is looked for as
    // "work".
    const QString name = deleteColonInString(fs);
    for (int i = 0; i < m_tabViewContents.size(); ++i) {
        const auto &content = m_tabViewContents.at(i);
        if (!content->isLocal() && content->remoteName() == name) {
            selectTab(i);
            return;
        }
    }
    // Only the name is known here, so a generic type is used. When the tab is restored later,
    // addTab() takes the full entry from the remote list.
    addTabWithRootItems(QList<RemoteItem>{RemoteItem(name, QStringLiteral("remote"))});
    saveTabs();
}

// Returns the remote name and path now shown by the tab, or an empty map for an index out of
// range, in which case the selection stays as it was.
QMap<QString, QString> ExplorerPanelView::selectTab(int index) {
    if (index < 0 || index >= m_tabViewContents.size())
        return {};
    m_selectedTabIndex = index;
    rebuild();
    const auto &content = m_tabViewContents.at(index);
    return {{QStringLiteral("currentRemoteName"), content->remoteName()},
            {QStringLiteral("path"), getCurrentRemoteAndPath(index).second}};
}

bool ExplorerPanelView::isRemoteTabOpen(const QString &remoteName) const {
    for (const auto &content : m_tabViewContents)
        if (!content->isLocal() && content->remoteName() == remoteName)
            return true;
    return false;
}

void ExplorerPanelView::removeTabByIndex(int index, bool save) {
    // The first panel's local-disk tab cannot be closed. This returns before the save as well.
    if (m_isFirst && index == 0 && !m_tabViewContents.isEmpty() &&
        m_tabViewContents.first()->isLocal())
        return;
    if (index >= 0 && index < m_tabViewContents.size()) {
        m_tabViewContents.removeAt(index);
        m_treeViewKeys.removeAt(index);
        // With tab 3 selected, removing tab 1 moves the index to 2, which is still the same tab.
        // Removing tab 3 itself selects its left neighbour, and qMax keeps the index at 0 when the
        // first tab goes.
        if (m_selectedTabIndex >= index)
            m_selectedTabIndex = qMax(0, m_selectedTabIndex - 1);
        rebuild();
    }
    if (save)
        saveTabs();
}

void ExplorerPanelView::removeTab(const ExplorerTabViewContentPtr &content) {
    // The tab is found by object identity, since its position may have changed after creation. A
    // content already removed gives -1, so a repeated close does nothing.
    const int position = int(m_tabViewContents.indexOf(content));
    if (position < 0)
        return;
    if (m_isFirst && position == 0 && content->isLocal())
        return;
    removeTabByIndex(position);
}

void ExplorerPanelView::removeTabByRemoteName(const QString &remoteName) {
    for (int i = 0; i < m_tabViewContents.size(); ++i)
        if (m_tabViewContents.at(i)->remoteName() == remoteName) {
            removeTabByIndex(i);
            // Only the first match is closed. The list has changed by now, so the loop must not go
            // on.
            return;
        }
}

// Here "to" is a gap between tabs, counted before the move, so it runs from 0 up to and including
// the number of tabs.
void ExplorerPanelView::reorderTab(int from, int to) {
    if (from == to || from < 0 || from >= m_tabViewContents.size() || to < 0 ||
        to > m_tabViewContents.size())
        return;
    // In the first panel the local-disk tab stays at the front: it cannot leave position 0, and no
    // remote tab can take that place.
    if (m_isFirst && !m_tabViewContents.isEmpty()) {
        if (from == 0 && m_tabViewContents.first()->isLocal() && to != 0)
            return;
        if (to == 0 && !m_tabViewContents.at(from)->isLocal())
            return;
    }
    // Taking the tab out shifts later gaps down by one. Moving tab 1 to gap 3 inserts it at 2,
    // while moving tab 3 to gap 1 inserts it at 1.
    const int newIndex = from < to ? to - 1 : to;
    const auto content = m_tabViewContents.takeAt(from);
    const auto key = m_treeViewKeys.takeAt(from);
    m_tabViewContents.insert(newIndex, content);
    m_treeViewKeys.insert(newIndex, key);
    // The selection follows its tab, not its position. With tab 2 selected, moving tab 0 to
    // position 2 makes it 1; with tab 1 selected, moving tab 3 to position 1 makes it 2.
    int selected = m_selectedTabIndex;
    if (selected == from)
        selected = newIndex;
    else if (from < selected && newIndex >= selected)
        selected -= 1;
    else if (selected < from && newIndex <= selected)
        selected += 1;
    m_selectedTabIndex = selected;
    rebuild();
    saveTabs();
}

void ExplorerPanelView::handleTabDrop(const TabDragData &drag, int target) {
    // A drop within the same panel is a plain reorder. A tab from another panel is passed to the
    // drop handler, because this panel has no access to the one that must give it up.
    if (drag.panelIndex == m_panelIndex) {
        if (drag.tabIndex != target)
            reorderTab(drag.tabIndex, target);
        return;
    }
    const QList<RemoteItem> roots = drag.rootItems.value<QList<RemoteItem>>();
    const bool draggedLocal = !roots.isEmpty() && roots.first().isLocal;
    if (m_isFirst && !m_tabViewContents.isEmpty() && target == 0 && !draggedLocal)
        return; // nothing goes before the local-disk tab
    if (m_onTabDropped)
        m_onTabDropped(drag, target);
}

void ExplorerPanelView::resetTabs() {
    m_tabViewContents.clear();
    m_treeViewKeys.clear();
    m_selectedTabIndex = 0;
    // Shows the grid and drops the old views at once, before the local-disk tab comes back.
    rebuild();
    if (m_isFirst)
        addLocalDiskTab();
    // Local tabs are not saved, so it makes no difference whether the local-disk tab, which may
    // have to wait for the drive list, has been added by now.
    saveTabs();
}

QPair<QString, QString> ExplorerPanelView::getCurrentRemoteAndPath(int tabIndex) const {
    if (m_tabViewContents.isEmpty())
        return {};
    // An index out of range, such as -1, means the selected tab.
    const int index = tabIndex >= 0 && tabIndex < m_tabViewContents.size()
                          ? tabIndex
                          : qBound(0, m_selectedTabIndex, int(m_tabViewContents.size()) - 1);
    const auto &content = m_tabViewContents.at(index);
    const FileItemPtr folder = content->selectedFolder;
    // Until a folder has been selected, the tab's own remote name and its first root's start path
    // are used.
    const QString remote =
        folder && folder->remoteItem ? folder->remoteItem->remoteName : content->remoteName();
    const QString path = folder ? folder->Path : content->rootItems.first().path;
    return {remote, path};
}

// Writes one string per remote tab in the form label/type/provider, for example "work/drive/null"
// when there is no provider. loadTabs() splits it at the slashes and looks up the first part as a
// remote's name.
void ExplorerPanelView::saveTabs() {
    QStringList saved;
    for (const auto &content : m_tabViewContents) {
        if (content->isLocal())
            continue;
        saved.append(
            content->tabLabel + QLatin1Char('/') + content->remoteType() + QLatin1Char('/') +
            (content->provider() && !content->provider()->isEmpty() ? *content->provider()
                                                                    : QStringLiteral("null")));
    }
    SettingsStore::instance()->setStringList(PreferenceKeys::panelTabsKey(m_panelIndex), saved);
    Q_EMIT tabsSaved();
}

QCoro::Task<> ExplorerPanelView::loadTabs() {
    QPointer<ExplorerPanelView> self(this);
    const std::optional<QStringList> saved =
        SettingsStore::instance()->getStringList(PreferenceKeys::panelTabsKey(m_panelIndex));
    // With nothing saved there is no reason to wait for the remote list.
    if (!saved || saved->isEmpty())
        co_return;
    // The shared remote list says which remotes are there: the server is asked once for every
    // panel. At program start the server may not answer yet: the tabs are restored once the
    // list has loaded instead of being dropped.
    FetchRemoteList *list = FetchRemoteList::instance();
    // The signal reports changes of any kind, so the state is checked again after each one. A
    // failed load just waits for the next change.
    while (list->state() != RemoteListState::success) {
        appLogDebug(QStringLiteral("loadTabs: no remotes yet, waiting for the remote list."));
        auto changed = nextSignal(list, &FetchRemoteList::changed);
        co_await std::move(changed);
        if (!self)
            co_return;
    }
    QStringList names;
    for (const RemoteItem &remote : list->remoteItemList())
        names.append(remote.remoteName);
    const QString localDisk = AppLocalizations::of().localDisk();
    for (const QString &text : *saved) {
        const QStringList parts = text.split(QLatin1Char('/'));
        const QString name = parts.value(0);
        // An entry named like the local disk is passed over, as addLocalDiskTab() is what creates
        // that tab.
        if (name.isEmpty() || name == localDisk)
            continue;
        if (!names.contains(name)) {
            appLogWarning(QStringLiteral("loadTabs: remote '%1' not found, skipping.").arg(name));
            continue;
        }
        // Saving is off during the restore, because each save writes just the tabs opened so far
        // and would cut the stored list short. Missing parts are passed as null strings.
        addTab(name, parts.size() >= 2 ? parts.at(1) : QString(),
               parts.size() >= 3 ? parts.at(2) : QString(), false);
    }
}

// Returns the disk root first, so the list is never empty. With the internal connection that root
// starts in the home folder, "home/u" for "/home/u", and the cloud folders found there follow it.
QList<RemoteItem> ExplorerPanelView::readLocalRoots(bool internalSelected, const QString &home) {
    QList<RemoteItem> roots;
    const QString start = internalSelected ? removeLeadingSlash(home) : QString();
    appLogDebug(QStringLiteral("Adding local disk for Linux: /, path: ") + start);
    roots.append(RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true, start));
    if (!internalSelected) {
        appLogDebug(QStringLiteral("Skipping local cloud folders for non-embedded rclone."));
        return roots;
    }
    appLogDebug(QStringLiteral("Adding local cloud folders..."));
    for (const CloudFolder &cloud : getLocalCloudFolders(home)) {
        if (cloud.path.isEmpty())
            continue;
        for (int i = 0; i < cloud.path.size(); ++i) {
            // There may be fewer display names than paths; the missing ones take the general name
            // of the folder type.
            const QString display = cloud.displayName.value(i, cloudFolderDisplayName(cloud.type));
            nlohmann::ordered_json options = nlohmann::ordered_json::object();
            // These roots share the name "/" and the local type with the plain disk, so the
            // options mark them as cloud folders and carry the matching remote type.
            options["_isLocalCloudFolder"] = true;
            options["_localCloudRemoteType"] = cloudFolderTypeRemoteType(cloud.type).toStdString();
            roots.append(RemoteItem(QStringLiteral("/"), QStringLiteral("local"), true,
                                    removeLeadingSlash(cloud.path.at(i)), std::nullopt, options,
                                    display));
        }
    }
    return roots;
}

// Builds the local roots and puts their tab at the front. Only a Windows server makes it wait;
// otherwise the tab is there when the call returns.
QCoro::Task<> ExplorerPanelView::addLocalDiskTab() {
    QPointer<ExplorerPanelView> self(this);
    ConnectionController *connections = ConnectionController::instance();
    const bool internal = connections->isInternalSelected();
    QList<RemoteItem> roots;
    if (connections->selectedConnection() && connections->isWindows()) {
        auto drivesTask = WindowsDrive::getDrives(internal);
        const QList<WindowsDrive> drives = co_await std::move(drivesTask);
        if (!self)
            co_return;
        for (const WindowsDrive &drive : drives)
            roots.append(
                RemoteItem(drive.driveLetter + QLatin1Char('/'), QStringLiteral("local"), true));
    }
    // Covers both other systems and a Windows server that reported no drives.
    if (roots.isEmpty())
        roots = readLocalRoots(internal, qEnvironmentVariable("HOME"));
    // The roots are kept because openLocalFolder() reuses them when it has to open a local tab
    // itself.
    m_localRootItems = roots;
    for (RemoteItem &root : m_localRootItems)
        giveDisplayName(root);
    addTabWithRootItems(m_localRootItems, 0, AppLocalizations::of().localDisk());
}

// Reads the local roots again and gives them to every open local tab, keeping labels, positions
// and the selected index.
QCoro::Task<> ExplorerPanelView::refreshLocalTab() {
    QPointer<ExplorerPanelView> self(this);
    ConnectionController *connections = ConnectionController::instance();
    if (connections->selectedConnection() && connections->isWindows()) {
        QList<RemoteItem> roots;
        auto drivesTask = WindowsDrive::getDrives(connections->isInternalSelected());
        const QList<WindowsDrive> drives = co_await std::move(drivesTask);
        if (!self)
            co_return;
        for (const WindowsDrive &drive : drives)
            roots.append(
                RemoteItem(drive.driveLetter + QLatin1Char('/'), QStringLiteral("local"), true));
        // An empty answer keeps the drives known from before, so the local tab does not lose its
        // roots.
        if (!roots.isEmpty())
            m_localRootItems = roots;
    } else {
        m_localRootItems =
            readLocalRoots(connections->isInternalSelected(), qEnvironmentVariable("HOME"));
    }
    for (RemoteItem &root : m_localRootItems)
        giveDisplayName(root);
    QPointer<ExplorerPanelView> guard(this);
    for (int i = 0; i < m_tabViewContents.size(); ++i) {
        const auto old = m_tabViewContents.at(i);
        if (!old->isLocal())
            continue;
        auto key = std::make_shared<ExplorerTreeViewKey>();
        m_treeViewKeys[i] = key;
        // The content is replaced as a whole, together with its tree key at the same index.
        // rebuild() then removes the view of the old content, and the close callback is made anew
        // for the new one.
        m_tabViewContents[i] = std::make_shared<ExplorerTabViewContent>(
            old->tabLabel, m_panelIndex, i, m_localRootItems,
            [guard](const ExplorerTabViewContentPtr &c) {
                if (guard)
                    guard->removeTab(c);
            },
            key);
    }
    rebuild();
}

void ExplorerPanelView::showMountDialog() {
    // The service is optional; when none is set, the call does nothing.
    if (explorerServices().showMountDialog)
        explorerServices().showMountDialog(this, -1);
}
