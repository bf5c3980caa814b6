/*
 * Keeps an editable copy of the default filter categories plus one category for the user's own
 * rules, and converts between check marks and lists of rule names. Checks flow both ways: toggling
 * a category sets its children, and updateIndeterminateState() derives each category's flags from
 * its children. The custom-rule methods all work on the root at m_othersIndex, which the
 * constructor settles.
 */
#include "core/jobs/filter_tree.h"

#include "core/base/app_log.h"

FilterTree::FilterTree()
    : m_roots(copyOfDefaultFilters()) {
    m_othersIndex = -1;
    for (int i = 0; i < m_roots.size(); ++i) {
        if (m_roots.at(i).name == kOthersFilterCategory) {
            m_othersIndex = i;
            break;
        }
    }
    // The default table has no such category, so it is appended after the six built-in ones and
    // gets index 6. The methods here add and remove children but no roots, which keeps the index
    // valid.
    if (m_othersIndex < 0) {
        FilterTreeNode others;
        others.name = kOthersFilterCategory;
        m_roots.append(others);
        m_othersIndex = static_cast<int>(m_roots.size()) - 1;
    }
}

// A negative child means the category itself; an index out of range gives null, which toggle()
// uses as its bounds check.
const FilterTreeNode *FilterTree::node(int root, int child) const {
    if (root < 0 || root >= m_roots.size())
        return nullptr;
    const FilterTreeNode &parent = m_roots.at(root);
    if (child < 0)
        return &parent;
    if (child >= parent.children.size())
        return nullptr;
    return &parent.children.at(child);
}

void FilterTree::toggle(int root, int child) {
    if (!node(root, child))
        return;
    FilterTreeNode &target = child < 0 ? m_roots[root] : m_roots[root].children[child];
    target.isChecked = !target.isChecked;
    for (FilterTreeNode &grandChild : target.children)
        grandChild.isChecked = target.isChecked;
    updateIndeterminateState();
}

void FilterTree::updateIndeterminateState() {
    // Two levels: the roots are the only nodes with children.
    for (FilterTreeNode &root : m_roots) {
        // With no children, all would stay true and check the category; skipping it keeps the
        // check it was given.
        if (root.children.isEmpty())
            continue;
        bool all = true;
        bool any = false;
        for (const FilterTreeNode &child : root.children) {
            all = all && child.isChecked;
            any = any || child.isChecked;
        }
        // With one of three children checked, all is false and any is true: the category is
        // unchecked but partly checked.
        root.isChecked = all;
        root.isIndeterminate = !all && any;
    }
}

bool FilterTree::addCustomRule(const QString &text) {
    const QString name = text.trimmed();
    if (name.isEmpty())
        return false;
    for (FilterTreeNode &rule : m_roots[m_othersIndex].children) {
        // An existing rule is checked again instead of added twice. The result is still false,
        // since true means a new node.
        if (rule.name == name) {
            rule.isChecked = true;
            updateIndeterminateState();
            return false;
        }
    }
    appendCustomRule(name);
    m_roots[m_othersIndex].children.last().isChecked = true;
    updateIndeterminateState();
    return true;
}

// Adds the text as it stands and unchecked, without trimming, a duplicate test or a flag update;
// addCustomRule() does those around it.
void FilterTree::appendCustomRule(const QString &text) {
    FilterTreeNode rule;
    rule.name = text;
    rule.isCustom = true;
    m_roots[m_othersIndex].children.append(rule);
}

bool FilterTree::removeCustomRule(int child) {
    FilterTreeNode &parent = m_roots[m_othersIndex];
    if (child < 0 || child >= parent.children.size() || !parent.children.at(child).isCustom)
        return false;
    parent.children.removeAt(child);
    return true;
}

QStringList FilterTree::customRules() const {
    QStringList rules;
    for (const FilterTreeNode &rule : others().children)
        rules.append(rule.name);
    return rules;
}

QStringList FilterTree::enabledRules() const {
    QStringList rules;
    // A checked category gives its own name only when it has no children; otherwise the second
    // pass lists its checked children.
    for (const FilterTreeNode &root : m_roots) {
        if (root.isChecked && root.children.isEmpty())
            rules.append(root.name);
    }
    for (const FilterTreeNode &root : m_roots) {
        for (const FilterTreeNode &child : root.children) {
            if (child.isChecked && child.children.isEmpty())
                rules.append(child.name);
        }
    }
    appLogDebug(QStringLiteral("checkedRules: [") + rules.join(QStringLiteral(", ")) +
                QLatin1Char(']'));
    return rules;
}

void FilterTree::checkEnabledRules(const QStringList &enabled) {
    // An empty list leaves the present checks alone instead of clearing them.
    if (enabled.isEmpty())
        return;
    for (FilterTreeNode &root : m_roots) {
        // Names must match exactly, and names not in the tree are ignored, so custom rules have to
        // be added first. Category flags follow the children again after
        // updateIndeterminateState().
        root.isChecked = enabled.contains(root.name);
        root.isIndeterminate = false;
        for (FilterTreeNode &child : root.children)
            child.isChecked = enabled.contains(child.name);
    }
}
