#pragma once

#include <QPointer>

#include <memory>

class ExplorerTreeView;

// The handle through which a tab reaches its folder tree; empty until the tab's view has made
// its tree and again after the tree is gone, so callers simply skip an empty handle.
class ExplorerTreeViewKey {
public:
    ExplorerTreeView *tree() const;
    void attach(ExplorerTreeView *tree);

private:
    QPointer<QObject> m_tree;
};

using ExplorerTreeViewKeyPtr = std::shared_ptr<ExplorerTreeViewKey>;
