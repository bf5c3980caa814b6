/*
 * Keeps a weak link to the tree, which turns null once it is destroyed.
 */
#include "gui/explorer/explorer_tree_view_key.h"

#include "gui/explorer/explorer_tree_view.h"

ExplorerTreeView *ExplorerTreeViewKey::tree() const {
    return qobject_cast<ExplorerTreeView *>(m_tree.data());
}

void ExplorerTreeViewKey::attach(ExplorerTreeView *tree) {
    m_tree = tree;
}
