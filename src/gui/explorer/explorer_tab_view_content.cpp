/*
 * Holds what one explorer tab was opened with and reads the tab's type, provider and remote name
 * from its first root alone.
 */
#include "gui/explorer/explorer_tab_view_content.h"

#include <atomic>

namespace {
// Shared by all contents and atomic, so keys run 1, 2, 3 as contents are built.
std::atomic<quint64> g_nextElementKey{1};
}

ExplorerTabViewContent::ExplorerTabViewContent(
    QString tabLabel, int panelIndex, int tabIndex, QList<RemoteItem> rootItems,
    std::function<void(const ExplorerTabViewContentPtr &)> onRemove,
    ExplorerTreeViewKeyPtr treeViewKey)
    : tabLabel(std::move(tabLabel))
    , panelIndex(panelIndex)
    , tabIndex(tabIndex)
    , rootItems(std::move(rootItems))
    , onRemove(std::move(onRemove))
    , treeViewKey(std::move(treeViewKey))
    , elementKey(g_nextElementKey++) {}

bool ExplorerTabViewContent::isLocal() const {
    // A tab without roots counts as not local, and the getters below then give empty values.
    return !rootItems.isEmpty() && rootItems.first().isLocal;
}

QString ExplorerTabViewContent::remoteType() const {
    return rootItems.isEmpty() ? QString() : rootItems.first().remoteType;
}

std::optional<QString> ExplorerTabViewContent::provider() const {
    return rootItems.isEmpty() ? std::nullopt : rootItems.first().provider;
}

QString ExplorerTabViewContent::remoteName() const {
    return rootItems.isEmpty() ? QString() : rootItems.first().remoteName;
}
