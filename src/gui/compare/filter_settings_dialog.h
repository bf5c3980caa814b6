#pragma once

#include "core/jobs/filter_tree.h"

#include <qcoro/qcorotask.h>

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The folder-compare exclusion rules: patterns of the default tree, the user's own patterns
// under "Others" and a size limit. Works on its own copy; only OK stores it.
class FilterSettingsDialog : public QWidget {
    Q_OBJECT
public:
    explicit FilterSettingsDialog(QWidget *parent = nullptr);

    // Opens the dialog over host's window; a click outside closes it without saving.
    static FilterSettingsDialog *show(QWidget *host);

    // The tree as loaded from the stored rules (tests read it).
    const FilterTree &tree() const { return m_tree; }
    // Adds a pattern of the user's own once rclone accepts it; a pattern it refuses is shown
    // with its reason and stays in the field to be mended.
    QCoro::Task<> addPattern(QString text);
    void save();

    QSize sizeHint() const override { return QSize(500, 465); }

private:
    void loadFromRules();
    void rebuildTree();
    void onItemClicked(QTreeWidgetItem *item);
    void resetToDefault();

    FilterTree m_tree;
    QCheckBox *m_maxSizeBox = nullptr;
    QLineEdit *m_maxSizeField = nullptr;
    QLineEdit *m_patternField = nullptr;
    QPushButton *m_addButton = nullptr;
    QTreeWidget *m_treeView = nullptr;
    QList<bool> m_expanded;
};
