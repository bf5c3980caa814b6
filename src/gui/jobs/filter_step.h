#pragma once

#include "core/jobs/job_draft.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The editor's third step: the size, age and depth limits and the exclusion rules, picked from
// the tree of file-type patterns or typed under "Others".
class FilterStep : public QWidget {
    Q_OBJECT
public:
    explicit FilterStep(JobDraft *draft, QWidget *parent = nullptr);

    // Shows the draft as it is now (the tree's expansion is kept).
    void refresh();

    QTreeWidget *tree() const { return m_tree; }
    QLineEdit *ruleField() const { return m_ruleField; }
    QLineEdit *sizeField() const { return m_size; }
    QCheckBox *sizeBox() const { return m_sizeBox; }

    // The Add button: the field's text as a rule under "Others", then the field is cleared and
    // "Others" opened.
    void addRule();
    void removeRule(int child);
    void toggle(int root, int child);

private:
    void syncChecks();
    void rebuildOthers();

    JobDraft *m_draft;
    QCheckBox *m_sizeBox = nullptr;
    QLineEdit *m_size = nullptr;
    QCheckBox *m_ageBox = nullptr;
    QLineEdit *m_age = nullptr;
    QCheckBox *m_depthBox = nullptr;
    QLineEdit *m_depth = nullptr;
    QTreeWidget *m_tree = nullptr;
    QLineEdit *m_ruleField = nullptr;
    bool m_syncing = false;
};
