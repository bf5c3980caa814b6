/*
 * Builds the page that edits a job's size, age and depth limits and its exclusion filters straight
 * in a JobDraft it does not own, so the draft must outlive the page. The limit fields write into
 * the draft as they change. Changes in the tree go through toggle, addRule or removeRule, which
 * alter the draft first and then redraw from it: rebuildOthers recreates the children of the group
 * that takes custom rules, and syncChecks copies the check states back. m_syncing marks the page's
 * own tree updates, so that they are not taken for the user's.
 */
#include "gui/jobs/filter_step.h"

#include "core/l10n/app_localizations.h"
#include "core/l10n/filter_category_names.h"
#include "gui/jobs/job_hint_style.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Each tree item carries the position of its node in the draft, so a change can be reported back
// by index. The child number is -1 on a top-level item.
constexpr int kFilterRootRole = Qt::UserRole + 1;
constexpr int kFilterChildRole = Qt::UserRole + 2;

Qt::CheckState filterCheckState(const FilterTreeNode &node) {
    // The indeterminate state is tested first and wins over isChecked.
    if (node.isIndeterminate)
        return Qt::PartiallyChecked;
    return node.isChecked ? Qt::Checked : Qt::Unchecked;
}

// Here root is an index into the draft's roots and child an index into that root's children; a
// child of -1 means the root itself.
QTreeWidgetItem *filterItem(const FilterTreeNode &node, int root, int child) {
    // A category shows its name in the interface language; a pattern shows as it is.
    const QString shown = child < 0 ? filterCategoryDisplayName(node.name) : node.name;
    auto *item = new QTreeWidgetItem(QStringList{shown});
    item->setData(0, kFilterRootRole, root);
    item->setData(0, kFilterChildRole, child);
    // Without the user-tristate flag a click gives only checked or unchecked; the partial state
    // comes from the draft alone.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(0, filterCheckState(node));
    item->setIcon(0, ThemedIcon::icon(QStringLiteral("menu")));
    item->setToolTip(0, shown);
    return item;
}

} // namespace

FilterStep::FilterStep(JobDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft) {
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(6);

    // Builds one row of check box, field and optional unit. Pointers to members select the options
    // that the row writes, so the three limits share this code. The connected lambdas copy those
    // pointers, because the arguments are gone when a signal fires. The field goes out through
    // fieldOut and the box is the return value.
    auto limitRow = [&](const QString &label, bool JobOptions::*flag, QString JobOptions::*text,
                        const QString &suffix, const QString &name, QLineEdit **fieldOut) {
        auto *row = new QHBoxLayout();
        auto *box = new QCheckBox(label, this);
        box->setObjectName(name + QStringLiteral("Enabled"));
        connect(box, &QCheckBox::toggled, this,
                [this, flag](bool on) { m_draft->options.*flag = on; });
        row->addWidget(box);
        auto *field = new QLineEdit(this);
        field->setObjectName(name);
        field->setFixedWidth(110);
        field->setInputMethodHints(Qt::ImhPreferNumbers);
        // textEdited reports only what the user types, so refresh can set the text without writing
        // to the draft.
        connect(field, &QLineEdit::textEdited, this,
                [this, text](const QString &value) { m_draft->options.*text = value; });
        row->addWidget(field);
        if (!suffix.isEmpty())
            row->addWidget(new QLabel(suffix, this));
        row->addStretch();
        layout->addLayout(row);
        *fieldOut = field;
        return box;
    };
    m_sizeBox = limitRow(t.dontSyncFilesOver(), &JobOptions::maxSizeEnabled, &JobOptions::maxSize,
                         QStringLiteral("MB"), QStringLiteral("jobMaxSize"), &m_size);
    m_ageBox = limitRow(t.dontSyncFilesOlderThanThis(), &JobOptions::maxAgeEnabled,
                        &JobOptions::maxAge, QString(), QStringLiteral("jobMaxAge"), &m_age);
    auto *ageHint = new QLabel(t.dontSyncFilesOlderThanThisSample(), this);
    styleAsJobHint(ageHint);
    ageHint->setContentsMargins(24, 0, 0, 0);
    layout->addWidget(ageHint);
    m_depthBox =
        limitRow(t.dontSyncFolderOverThisDepth(), &JobOptions::maxDepthEnabled,
                 &JobOptions::maxDepth, QString(), QStringLiteral("jobMaxDepth"), &m_depth);

    auto *intro = new QLabel(t.specifyWhichFilesOrFileTypesToExclude(), this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    // The rule is typed above the list it joins, so Add stays in view with the list below.
    auto *ruleRow = new QHBoxLayout();
    m_ruleField = new QLineEdit(this);
    m_ruleField->setObjectName(QStringLiteral("jobRuleField"));
    m_ruleField->setPlaceholderText(t.fileNameOrFileExtension());
    m_ruleField->setToolTip(t.fileNameOrFileExtensionTooltip());
    m_ruleField->setFixedWidth(300);
    ruleRow->addWidget(m_ruleField);
    auto *add = new CustomFilledButton(t.add(), [this] { addRule(); });
    add->setObjectName(QStringLiteral("jobRuleAdd"));
    ruleRow->addWidget(add);
    ruleRow->addStretch();
    layout->addLayout(ruleRow);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("jobFilterTree"));
    m_tree->setColumnCount(2);
    m_tree->setHeaderHidden(true);
    m_tree->header()->setStretchLastSection(false);
    // The first column takes the free width; the second stays at 32 for the remove buttons that
    // rebuildOthers places there.
    m_tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_tree->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_tree->header()->resizeSection(1, 32);
    m_tree->setFixedSize(400, 260);
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    const QList<FilterTreeNode> &roots = m_draft->filters.roots();
    for (int r = 0; r < roots.size(); ++r) {
        auto *rootItem = filterItem(roots.at(r), r, -1);
        for (int c = 0; c < roots.at(r).children.size(); ++c)
            rootItem->addChild(filterItem(roots.at(r).children.at(c), r, c));
        m_tree->addTopLevelItem(rootItem);
    }
    // Connected after the items are built, so setting their first check states toggles nothing.
    // Changes outside column 0, where the check boxes are, are ignored.
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
        if (m_syncing || column != 0)
            return;
        toggle(item->data(0, kFilterRootRole).toInt(), item->data(0, kFilterChildRole).toInt());
    });
    layout->addWidget(m_tree);

    layout->addStretch();
    rebuildOthers();
    refresh();
}

void FilterStep::refresh() {
    const JobOptions &o = m_draft->options;
    // setChecked emits toggled when the state changes, which writes the draft's own value back to
    // it and so alters nothing.
    m_sizeBox->setChecked(o.maxSizeEnabled);
    m_size->setText(o.maxSize);
    m_ageBox->setChecked(o.maxAgeEnabled);
    m_age->setText(o.maxAge);
    m_depthBox->setChecked(o.maxDepthEnabled);
    m_depth->setText(o.maxDepth);
    // The children are rebuilt before the checks are copied, since syncChecks pairs items and
    // nodes by position.
    rebuildOthers();
    syncChecks();
}

void FilterStep::toggle(int root, int child) {
    m_draft->filters.toggle(root, child);
    // One toggle may change the state of related nodes, such as a category and its patterns, so
    // all the states are read back.
    syncChecks();
}

void FilterStep::addRule() {
    // The draft decides what becomes of the text; the field is cleared below in either case.
    m_draft->filters.addCustomRule(m_ruleField->text());
    rebuildOthers();
    syncChecks();
    if (auto *others = m_tree->topLevelItem(m_draft->filters.othersIndex()))
        others->setExpanded(true);
    m_ruleField->clear();
}

// The number is a position among all children of the group, not only the custom ones, as
// rebuildOthers hands it to the button.
void FilterStep::removeRule(int child) {
    m_draft->filters.removeCustomRule(child);
    rebuildOthers();
    syncChecks();
}

void FilterStep::rebuildOthers() {
    const int index = m_draft->filters.othersIndex();
    QTreeWidgetItem *others = m_tree->topLevelItem(index);
    if (!others)
        return;
    const FilterTreeNode &node = m_draft->filters.others();
    // When the names match in number and order, the items are left alone, which spares the work
    // and keeps the buttons on a refresh that changed no rule. Check states are not compared here;
    // syncChecks brings them up to date.
    if (others->childCount() == node.children.size()) {
        bool same = true;
        for (int c = 0; c < node.children.size() && same; ++c)
            same = others->child(c)->text(0) == node.children.at(c).name;
        if (same)
            return;
    }
    // The flag is held while the children are replaced, so that no itemChanged from this reaches
    // toggle.
    m_syncing = true;
    // All children are made anew rather than one taken out, because items and buttons hold
    // positions. When child 2 of 5 is removed, the former child 3 becomes child 2, and its new
    // button must say 2.
    qDeleteAll(others->takeChildren());
    for (int c = 0; c < node.children.size(); ++c) {
        auto *item = filterItem(node.children.at(c), index, c);
        others->addChild(item);
        if (node.children.at(c).isCustom) {
            auto *remove = new QToolButton(m_tree);
            remove->setObjectName(QStringLiteral("jobRuleRemove%1").arg(c));
            remove->setIcon(ThemedIcon::icon(QStringLiteral("trash")));
            remove->setStyleSheet(QStringLiteral("color: #d32f2f;"));
            remove->setAutoRaise(true);
            remove->setToolTip(AppLocalizations::of().remove());
            // The position is captured by value and is good until the next rebuild, which replaces
            // the button.
            connect(remove, &QToolButton::clicked, this, [this, c] { removeRule(c); });
            m_tree->setItemWidget(item, 1, remove);
        }
    }
    m_syncing = false;
}

void FilterStep::syncChecks() {
    // setCheckState emits itemChanged; without the flag each update would call toggle and change
    // the draft again. The flag is a plain bool and does not nest, so rebuildOthers and syncChecks
    // run one after the other, not inside each other.
    m_syncing = true;
    const QList<FilterTreeNode> &roots = m_draft->filters.roots();
    // Both loops are bounded by the draft and by the tree, so a difference in length cannot lead
    // to a missing item.
    for (int r = 0; r < roots.size() && r < m_tree->topLevelItemCount(); ++r) {
        QTreeWidgetItem *rootItem = m_tree->topLevelItem(r);
        rootItem->setCheckState(0, filterCheckState(roots.at(r)));
        for (int c = 0; c < roots.at(r).children.size() && c < rootItem->childCount(); ++c)
            rootItem->child(c)->setCheckState(0, filterCheckState(roots.at(r).children.at(c)));
    }
    m_syncing = false;
}
