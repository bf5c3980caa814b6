#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/explorer/explorer_tree_view_key.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ExplorerTabViewContent;
using ExplorerTabViewContentPtr = std::shared_ptr<ExplorerTabViewContent>;

// One explorer tab. Everything but selectedFolder is fixed when the tab is made; a panel tells
// its tabs apart by the content object itself, and every content has its own elementKey so a
// content that replaces another gets a fresh explorer view.
class ExplorerTabViewContent {
public:
    ExplorerTabViewContent(QString tabLabel, int panelIndex, int tabIndex,
                           QList<RemoteItem> rootItems,
                           std::function<void(const ExplorerTabViewContentPtr &)> onRemove,
                           ExplorerTreeViewKeyPtr treeViewKey);

    const QString tabLabel;
    const int panelIndex;
    const int tabIndex;
    const QList<RemoteItem> rootItems;
    const std::function<void(const ExplorerTabViewContentPtr &)> onRemove;
    const ExplorerTreeViewKeyPtr treeViewKey;
    const quint64 elementKey;
    // The current folder of the tab's view; null until the view reports one.
    FileItemPtr selectedFolder;

    bool isLocal() const;
    QString remoteType() const;
    std::optional<QString> provider() const;
    // The first root's remote name; empty without roots.
    QString remoteName() const;
};
