/*
 * Lets the user edit what a comparison leaves out, on a private FilterTree that the widget tree
 * only mirrors. Loading turns the stored rules into checks in m_tree and fills the size box and
 * field; the size limit lives in those two widgets alone until it is saved. An edit of a pattern
 * changes m_tree first and then rebuilds or re-marks the rows, which find their node through an
 * address kept in their item data. save() reads the tree and the size widgets and replaces the
 * stored rules. Adding a pattern and resetting are coroutines, so the dialog may be gone when they
 * resume.
 */
#include "gui/compare/filter_settings_dialog.h"

#include "core/base/app_log.h"
#include "core/compare/filter_settings_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/filter_category_names.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/compare/compare_icons.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Everything unchecked: the stored rules alone decide what is checked.
void uncheckAll(FilterTree &tree) {
    for (int root = 0; root < tree.roots().size(); ++root) {
        for (int child = 0; child < tree.roots().at(root).children.size(); ++child)
            if (tree.node(root, child)->isChecked)
                tree.toggle(root, child);
        // A category without children is not reached by the loop above, so its own check is
        // cleared here.
        if (tree.roots().at(root).children.isEmpty() && tree.node(root)->isChecked)
            tree.toggle(root);
    }
}

} // namespace

FilterSettingsDialog::FilterSettingsDialog(QWidget *parent)
    : QWidget(parent) {
    const AppLocalizations &l10n = AppLocalizations::of();
    setObjectName(QStringLiteral("compareFilterDialog"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *sizeRow = new QHBoxLayout;
    m_maxSizeBox = new QCheckBox;
    sizeRow->addWidget(m_maxSizeBox);
    sizeRow->addWidget(new QLabel(l10n.dontCompareFilesOver() + QStringLiteral(" :")));
    m_maxSizeField = new QLineEdit;
    m_maxSizeField->setObjectName(QStringLiteral("compareMaxSize"));
    m_maxSizeField->setFixedWidth(80);
    m_maxSizeField->setMaxLength(80);
    // Only digits can be typed, so save() has no sign or letter to deal with. The empty field is
    // accepted too and stands for no limit.
    m_maxSizeField->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    sizeRow->addWidget(m_maxSizeField);
    sizeRow->addWidget(new QLabel(QStringLiteral("MB")));
    sizeRow->addStretch();
    layout->addLayout(sizeRow);

    auto *explain = new QLabel(l10n.specifyWhichFilesOrFileTypesToExclude());
    explain->setWordWrap(true);
    layout->addWidget(explain);

    m_treeView = new QTreeWidget;
    m_treeView->setObjectName(QStringLiteral("compareFilterTree"));
    m_treeView->setHeaderHidden(true);
    m_treeView->setColumnCount(2);
    m_treeView->setIndentation(22);
    m_treeView->setFixedSize(400, 260);
    // Column 0 takes the spare width, which leaves column 1 as a narrow strip for the remove
    // buttons that rebuildTree() puts beside custom patterns.
    m_treeView->header()->setStretchLastSection(false);
    m_treeView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_treeView->header()->resizeSection(1, 28);
    // itemChanged fires for changes made by code as well as by the user. Code that writes to the
    // items must block the tree's signals first, or each write would come back as a toggle.
    connect(m_treeView, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem *item) { onItemClicked(item); });
    // rebuildTree() throws the items away, so the open categories are remembered here by index and
    // opened again afterwards. indexOfTopLevelItem() gives -1 for a leaf, which the range check
    // drops.
    connect(m_treeView, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        const int root = m_treeView->indexOfTopLevelItem(item);
        if (root >= 0 && root < m_expanded.size())
            m_expanded[root] = true;
    });
    connect(m_treeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) {
        const int root = m_treeView->indexOfTopLevelItem(item);
        if (root >= 0 && root < m_expanded.size())
            m_expanded[root] = false;
    });
    layout->addWidget(m_treeView, 0, Qt::AlignHCenter);

    auto *addRow = new QHBoxLayout;
    m_patternField = new QLineEdit;
    m_patternField->setObjectName(QStringLiteral("compareFilterPattern"));
    m_patternField->setFixedWidth(320);
    m_patternField->setPlaceholderText(l10n.fileNameOrFileExtension());
    m_patternField->setToolTip(l10n.fileNameOrFileExtensionTooltip());
    auto *add = new QPushButton(l10n.add());
    add->setObjectName(QStringLiteral("compareFilterAdd"));
    m_addButton = add;
    // Shared by the button and the Enter key. Dropping the returned task does not cancel the
    // coroutine; it goes on by itself once the pattern check has answered.
    const auto addTyped = [this] {
        auto adding = addPattern(m_patternField->text());
        Q_UNUSED(adding);
    };
    connect(add, &QPushButton::clicked, this, addTyped);
    connect(m_patternField, &QLineEdit::returnPressed, this, addTyped);
    addRow->addWidget(m_patternField);
    addRow->addWidget(add);
    addRow->addStretch();
    layout->addLayout(addRow);

    auto *resetRow = new QHBoxLayout;
    resetRow->addStretch();
    auto *reset =
        new QPushButton(ThemedIcon::icon(QStringLiteral("refresh")), l10n.resetToDefault());
    reset->setFlat(true);
    ThemedIcon::follow(reset, QStringLiteral("refresh"));
    connect(reset, &QPushButton::clicked, this, [this] { resetToDefault(); });
    resetRow->addWidget(reset);
    layout->addLayout(resetRow);

    // Has to come last: it writes to the size widgets and the tree view created above.
    loadFromRules();
}

FilterSettingsDialog *FilterSettingsDialog::show(QWidget *host) {
    UsageDataCollector::instance()->logEvent(QStringLiteral("show_filter_setting_dlg"));
    const AppLocalizations &l10n = AppLocalizations::of();
    auto *content = new FilterSettingsDialog;
    auto *cancel = new CustomFilledButton(l10n.cancel());
    auto *ok = new CustomFilledButton(l10n.ok());
    ok->setObjectName(QStringLiteral("compareFilterOk"));
    auto *dialog = new CustomDialog(l10n.filter(), content, {cancel, ok});
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    QPointer<FilterSettingsDialog> self(content);
    // The rules are saved before the overlay closes, because save() still reads the size widgets
    // of the content. Both pointers are guarded, as either object may already be gone.
    QObject::connect(ok, &QAbstractButton::clicked, overlay, [guard, self] {
        if (self)
            self->save();
        if (guard)
            guard->close();
    });
    overlay->open(host);
    return content;
}

// Rebuilds the working copy from the stored rules in a fixed order: an unchecked default tree, the
// size limit, the checks of the built-in patterns, then the custom patterns. Anything edited but
// not saved is lost.
void FilterSettingsDialog::loadFromRules() {
    const QList<ExcludeRule> &rules = FilterSettingsNotifier::instance()->loadFilters();
    m_tree = FilterTree();
    uncheckAll(m_tree);
    m_maxSizeBox->setChecked(false);
    m_maxSizeField->clear();
    bool sizeSeen = false;
    QStringList checked;
    for (const ExcludeRule &rule : rules) {
        // Only the first maxSize entry counts; later ones are passed over.
        if (rule.type == ExcludeRuleType::maxSize && !sizeSeen) {
            sizeSeen = true;
            m_maxSizeBox->setChecked(rule.isChecked);
            m_maxSizeField->setText(QString::number(rule.size));
        } else if (rule.type == ExcludeRuleType::existRule) {
            checked.append(rule.rule);
        }
    }
    const int others = m_tree.othersIndex();
    for (int root = 0; root < m_tree.roots().size(); ++root) {
        // "Others" gets its patterns and their checks from the customRule entries further down, so
        // the existRule names are not applied to it.
        if (root == others)
            continue;
        // Every leaf is unchecked at this point, so one toggle checks it. The loop runs over the
        // tree and not over the stored names: a name stored twice still toggles once, and a name
        // the tree does not have is ignored.
        for (int child = 0; child < m_tree.roots().at(root).children.size(); ++child)
            if (checked.contains(m_tree.node(root, child)->name))
                m_tree.toggle(root, child);
    }
    for (const ExcludeRule &rule : rules) {
        if (rule.type != ExcludeRuleType::customRule)
            continue;
        // A pattern the tree turns down adds no child. Going on would make the toggle below, which
        // takes the last child of "Others", hit an earlier pattern.
        if (!m_tree.addCustomRule(rule.rule))
            continue;
        bool anyChecked = false;
        // The check is gathered from all stored copies of the pattern: with *.bak stored once
        // unchecked and once checked, anyChecked is true whichever copy comes first.
        for (const ExcludeRule &other : rules)
            anyChecked = anyChecked || (other.type == ExcludeRuleType::customRule &&
                                        other.rule == rule.rule && other.isChecked);
        if (anyChecked)
            m_tree.toggle(others, int(m_tree.others().children.size()) - 1);
    }
    m_tree.updateIndeterminateState();
    // One flag for each category, all collapsed after a load.
    m_expanded = QList<bool>(m_tree.roots().size(), false);
    rebuildTree();
}

// Creates all rows anew from m_tree. The blocker keeps the writes below from reaching
// onItemClicked(), and keeps clearing and expanding from overwriting m_expanded.
void FilterSettingsDialog::rebuildTree() {
    const QSignalBlocker blocker(m_treeView);
    m_treeView->clear();
    const QIcon filterIcon(CompareIcons::pixmap(CompareIcons::Kind::filter, 16));
    for (int root = 0; root < m_tree.roots().size(); ++root) {
        const FilterTreeNode &node = m_tree.roots().at(root);
        const QString shown = filterCategoryDisplayName(node.name);
        auto *item = new QTreeWidgetItem(m_treeView, {shown});
        item->setIcon(0, filterIcon);
        item->setToolTip(0, shown);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // The partial state is tested first, so it wins whatever isChecked says.
        item->setCheckState(0, node.isIndeterminate ? Qt::PartiallyChecked
                               : node.isChecked     ? Qt::Checked
                                                    : Qt::Unchecked);
        // The row's address in m_tree as (category, child), with -1 for the category itself. The
        // third leaf of the second category carries (1, 2).
        item->setData(0, Qt::UserRole, QPoint(root, -1));
        for (int child = 0; child < node.children.size(); ++child) {
            const FilterTreeNode &leaf = node.children.at(child);
            auto *leafItem = new QTreeWidgetItem(item, {leaf.name});
            leafItem->setIcon(0, filterIcon);
            leafItem->setToolTip(0, leaf.name);
            leafItem->setFlags(leafItem->flags() | Qt::ItemIsUserCheckable);
            leafItem->setCheckState(0, leaf.isChecked ? Qt::Checked : Qt::Unchecked);
            leafItem->setData(0, Qt::UserRole, QPoint(root, child));
            if (leaf.isCustom) {
                auto *remove = new QToolButton;
                remove->setIcon(QIcon(CompareIcons::pixmap(CompareIcons::Kind::remove, 16)));
                remove->setAutoRaise(true);
                // The captured index is good only until the next removal: when child 0 of three
                // goes, the old 1 and 2 become 0 and 1. The rebuild right after gives the
                // remaining buttons fresh indexes.
                connect(remove, &QToolButton::clicked, this, [this, child] {
                    m_tree.removeCustomRule(child);
                    rebuildTree();
                });
                m_treeView->setItemWidget(leafItem, 1, remove);
            }
        }
        // A category with no remembered state starts collapsed.
        item->setExpanded(root < m_expanded.size() && m_expanded.at(root));
    }
}

// Runs on itemChanged, after Qt has already flipped the check on the row. That new check is not
// read: the node in m_tree is toggled, and the rows are then set from the tree.
void FilterSettingsDialog::onItemClicked(QTreeWidgetItem *item) {
    const QPoint address = item->data(0, Qt::UserRole).toPoint();
    m_tree.toggle(address.x(), address.y());
    // The items stay (the click is still being handled); only their checks follow the tree.
    const QSignalBlocker blocker(m_treeView);
    // All rows are written again, not just the changed one, since a toggle may affect a category
    // and its leaves together.
    for (int root = 0; root < m_treeView->topLevelItemCount(); ++root) {
        QTreeWidgetItem *category = m_treeView->topLevelItem(root);
        const FilterTreeNode *node = m_tree.node(root);
        if (!node)
            continue;
        category->setCheckState(0, node->isIndeterminate ? Qt::PartiallyChecked
                                   : node->isChecked     ? Qt::Checked
                                                         : Qt::Unchecked);
        for (int child = 0; child < category->childCount(); ++child)
            if (const FilterTreeNode *leaf = m_tree.node(root, child))
                category->child(child)->setCheckState(0, leaf->isChecked ? Qt::Checked
                                                                         : Qt::Unchecked);
    }
}

// The text is taken by value because the coroutine still needs it after suspending, when a
// caller's string could be gone.
QCoro::Task<> FilterSettingsDialog::addPattern(QString text) {
    // The disabled button doubles as the sign that a check is running. Enter does not go through
    // the button, so without this test it could start a second check. Trimming only decides
    // whether there is anything to add; the pattern goes on as typed.
    if (text.trimmed().isEmpty() || !m_addButton->isEnabled())
        co_return;
    QPointer<FilterSettingsDialog> self(this);
    m_addButton->setEnabled(false);
    auto check = FilterSettingsNotifier::checkPattern(text);
    const QString reason = co_await std::move(check);
    // The dialog can be destroyed during the wait, so no member may be touched before this test.
    if (!self)
        co_return;
    m_addButton->setEnabled(true);
    if (!reason.isEmpty()) {
        const AppLocalizations &l10n = AppLocalizations::of();
        showMessageDialog(l10n.filter(), l10n.compareFilterPatternRejected(reason));
        co_return;
    }
    m_tree.addCustomRule(text);
    // Opens "Others" in the coming rebuild, so that the new pattern is in view.
    if (m_tree.othersIndex() < m_expanded.size())
        m_expanded[m_tree.othersIndex()] = true;
    // Text typed while the check was running differs from the added pattern and is kept.
    if (m_patternField->text() == text)
        m_patternField->clear();
    rebuildTree();
}

void FilterSettingsDialog::save() {
    FilterSettingsNotifier *notifier = FilterSettingsNotifier::instance();
    // Starts from an empty list. An old maxSize entry left in it could win over the new one, as
    // loadFromRules() takes the first it finds.
    notifier->clearFilters();
    for (const FilterTreeNode &rule : m_tree.others().children)
        notifier->addFilter({ExcludeRuleType::customRule, rule.name, rule.isChecked, 0});
    // For existRule entries being present is what counts: loadFromRules() checks each name it
    // finds and does not look at the flag, so the false below does not mean unchecked. An
    // unchecked built-in pattern is simply not stored.
    const QStringList enabled = m_tree.enabledRules();
    for (const QString &name : enabled)
        notifier->addFilter({ExcludeRuleType::existRule, name, false, 0});
    appLogDebug(QStringLiteral("checkedRules: [%1]").arg(enabled.join(QStringLiteral(", "))));
    const QString size = m_maxSizeField->text();
    // With an empty field no size entry is stored, even if the box is checked.
    if (!size.isEmpty()) {
        bool ok = false;
        // With digits alone the conversion can fail only by overflow: 9223372036854775807 still
        // fits, 9223372036854775808 does not, and the field takes up to 80 digits.
        qint64 megabytes = size.toLongLong(&ok);
        // More digits than 64 bits hold: the largest limit there is.
        if (!ok)
            megabytes = std::numeric_limits<qint64>::max();
        notifier->addFilter({ExcludeRuleType::maxSize,
                             QString::fromLatin1(ExcludeRule::kMaxSizeRule),
                             m_maxSizeBox->isChecked(), megabytes});
    }
    notifier->saveFilters();
}

// Puts a fresh FilterTree in place once the user agrees. Unlike loadFromRules() it does not call
// uncheckAll(), so the tree keeps the checks it is created with. m_expanded is left alone, so open
// categories stay open.
void FilterSettingsDialog::resetToDefault() {
    // The dialog is passed as a parameter, not captured: parameters are moved into the coroutine's
    // frame, while captures would die with this temporary lambda at the first suspension.
    auto task = [](QPointer<FilterSettingsDialog> self) -> QCoro::Task<> {
        const AppLocalizations &l10n = AppLocalizations::of();
        auto ask = showChoiceDialog(l10n.resetFilters(), l10n.resetFiltersMsg(),
                                    {ButtonAction::closeWith(l10n.cancel(), false),
                                     ButtonAction::closeWith(l10n.ok(), true)});
        const bool yes = co_await std::move(ask);
        if (!yes || !self)
            co_return;
        // The stored rules stay until OK: Cancel after a reset keeps what was there.
        self->m_tree = FilterTree();
        self->m_maxSizeBox->setChecked(false);
        self->m_maxSizeField->clear();
        self->m_tree.updateIndeterminateState();
        self->rebuildTree();
    }(this);
    Q_UNUSED(task);
}
