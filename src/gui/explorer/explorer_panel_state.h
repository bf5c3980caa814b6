#pragma once

#include <QString>
#include <QVariant>

#include <optional>

// A tab being dragged from one explorer panel to another: what it shows (label and root items,
// which only the explorer reads), the panel it comes from and its index there.
struct TabDragData {
    QString tabLabel;
    QVariant rootItems;
    int panelIndex = 0;
    int tabIndex = 0;
};

// What the main page asks of an explorer panel. The panel widget that the explorer puts into a
// slot of the main page implements it (see MainPageHooks::createExplorerPanel).
class ExplorerPanelState {
public:
    virtual ~ExplorerPanelState() = default;

    // Closes every tab (the first panel keeps its local-disk tab), selects the first, saves.
    virtual void resetTabs() = 0;
    virtual void removeTabByIndex(int index, bool save = true) = 0;
    // A missing or out-of-range index appends.
    virtual void addTabWithRootItems(const QVariant &rootItems, const QString &tabLabel,
                                     std::optional<int> atIndex = std::nullopt) = 0;
    virtual void saveTabs() = 0;
    virtual void selectOrAddTabUsingRemoteName(const QString &remoteName) = 0;
};
