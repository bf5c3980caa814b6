#pragma once

#include "core/model/remote_item.h"
#include "gui/explorer/explorer_panel_state.h"
#include "gui/explorer/explorer_tab_view_content.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class DragFeedback;
class ExplorerTabBar;
class ExplorerView;
class QStackedWidget;
class RemoteGrid;

// One column of the explorer: a row of tabs, one per open remote (the first panel also has the
// local-disk tab, always first), over the selected tab's explorer view. Without tabs it shows
// the remote cards. The remote tabs are saved under the panel's tabs key and restored at start.
class ExplorerPanelView : public QWidget, public ExplorerPanelState {
    Q_OBJECT
public:
    // startTabs false leaves the start (local-disk tab, restore) to the caller: tests use it.
    ExplorerPanelView(bool isFirst, int panelIndex, QWidget *parent = nullptr,
                      bool startTabs = true);
    ~ExplorerPanelView() override;

    bool isFirst() const { return m_isFirst; }
    int panelIndex() const { return m_panelIndex; }
    const QList<ExplorerTabViewContentPtr> &tabs() const { return m_tabViewContents; }
    int selectedTabIndex() const { return m_selectedTabIndex; }
    QList<RemoteItem> localRootItems() const { return m_localRootItems; }
    // The explorer view of a tab (made when the panel is rebuilt), or null.
    ExplorerView *viewAt(int index) const;
    ExplorerTabBar *tabBar() const { return m_tabBar; }
    RemoteGrid *remoteGrid() const { return m_grid; }

    // The main page's answer to a tab dropped here from another panel.
    void setOnTabDropped(std::function<void(const TabDragData &, int)> callback) {
        m_onTabDropped = std::move(callback);
    }

    void addTab(const QString &remoteName, const QString &remoteType = {},
                const std::optional<QString> &provider = QString(), bool save = true);
    void addTabWithRootItems(QList<RemoteItem> rootItems, std::optional<int> atIndex = std::nullopt,
                             QString tabLabel = {});
    // Selects (or opens) the remote's tab; a local place ("/home/me/x", "tmp/x", "/:tmp/x", a
    // drive path) opens the local-disk tab at that folder, or at the folder of a file there.
    void selectOrAddTabUsingRemoteName(const QString &remoteName) override;
    // The local path a place names ("/tmp/x"), or nullopt for a remote's place.
    static std::optional<QString> localPathOf(const QString &place);
    QCoro::Task<> openLocalFolder(QString path);
    QMap<QString, QString> selectTab(int index);
    bool isRemoteTabOpen(const QString &remoteName) const;
    void removeTabByIndex(int index, bool save = true) override;
    void removeTab(const ExplorerTabViewContentPtr &content);
    void removeTabByRemoteName(const QString &remoteName);
    void reorderTab(int from, int to);
    void resetTabs() override;
    QCoro::Task<> refreshLocalTab();
    void showMountDialog();
    QPair<QString, QString> getCurrentRemoteAndPath(int tabIndex = -1) const;
    void saveTabs() override;
    QCoro::Task<> loadTabs();
    QCoro::Task<> addLocalDiskTab();
    // The first panel's start: the local-disk tab, the saved tabs, then tab 0 selected.
    QCoro::Task<> start();

    // A tab of some panel dropped on this panel's row at the target index.
    void handleTabDrop(const TabDragData &drag, int target);

    // ExplorerPanelState: the main page hands root items as QVariant (QList<RemoteItem>).
    void addTabWithRootItems(const QVariant &rootItems, const QString &tabLabel,
                             std::optional<int> atIndex = std::nullopt) override;

    // The local roots of the selected server: "/" (at $HOME on the embedded server) and the
    // cloud-client folders found under $HOME.
    static QList<RemoteItem> readLocalRoots(bool internalSelected, const QString &home);

    // The hint a drag of entries shows over the parts of the panel that take no drop (the tab
    // row, the path bar, the cards): "Cannot drop here". Hidden while no such drag is over them.
    DragFeedback *noDropHint() const { return m_noDropHint; }

Q_SIGNALS:
    void tabsChanged();
    void tabsSaved();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Entries dragged over what takes none of them end here: they are refused with the hint.
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void rebuild();
    void onSelectedItemChanged(const ExplorerTabViewContentPtr &content, const FileItemPtr &folder);
    static void giveDisplayName(RemoteItem &root);

    bool m_isFirst;
    int m_panelIndex;
    QList<ExplorerTabViewContentPtr> m_tabViewContents;
    QList<ExplorerTreeViewKeyPtr> m_treeViewKeys;
    QList<RemoteItem> m_localRootItems;
    int m_selectedTabIndex = 0;
    std::function<void(const TabDragData &, int)> m_onTabDropped;

    ExplorerTabBar *m_tabBar;
    QStackedWidget *m_stack;
    RemoteGrid *m_grid;
    DragFeedback *m_noDropHint;
    QHash<quint64, QPointer<ExplorerView>> m_views;
};

Q_DECLARE_METATYPE(RemoteItem)
