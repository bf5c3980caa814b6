#pragma once

#include "core/jobs/job_draft.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;

// The editor's second step: how many transfers, streams and checkers run, how often the whole
// run is retried, and the safety switches (the two-way ones only for a two-way sync).
class OptionsStep : public QWidget {
    Q_OBJECT
public:
    explicit OptionsStep(JobDraft *draft, QWidget *parent = nullptr);

    void refresh();
    // The four numbers and the checksum switch back to their defaults.
    void restoreDefaults();

    QLineEdit *transfersField() const { return m_transfers; }
    QLineEdit *retriesField() const { return m_retries; }
    QCheckBox *resyncBox() const { return m_resync; }
    QCheckBox *forceBox() const { return m_force; }

    // What the up and down arrows do to a field: ±1 on a whole number, nothing otherwise.
    static QString stepped(const QString &text, int delta);

private:
    QLineEdit *addNumberRow(class QVBoxLayout *layout, const QString &title, const QString &hint,
                            QString JobDraft::*text, const QString &name);
    QCheckBox *addCheckRow(class QVBoxLayout *layout, const QString &title, const QString &hint,
                           bool JobOptions::*flag, const QString &name, QWidget **rowOut);

    JobDraft *m_draft;
    QLineEdit *m_transfers = nullptr;
    QLineEdit *m_streams = nullptr;
    QLineEdit *m_checkers = nullptr;
    QLineEdit *m_retries = nullptr;
    QCheckBox *m_resync = nullptr;
    QCheckBox *m_checksum = nullptr;
    QCheckBox *m_force = nullptr;
    QWidget *m_resyncRow = nullptr;
    QWidget *m_forceRow = nullptr;
};
