#pragma once

#include "core/jobs/job_draft.h"

#include <QWidget>

class QCheckBox;
class ScheduleFieldsForm;
class SchedulePreview;
class CustomFilledButton;

// The editor's fourth step: the schedule switch, the five fields, Simulate, and the preview of
// the first three months with runs.
class ScheduleStep : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleStep(JobDraft *draft, QWidget *parent = nullptr);

    void refresh();
    // The fields' texts without blanks (into the fields and the draft); false when all are
    // empty, after the alert when `warning` is set.
    bool validateInputValues(bool warning);
    // Computes the preview from the fields (nothing when all are empty).
    void previewSchedule();
    // The Simulate button.
    void simulate();

    QCheckBox *enableBox() const { return m_enable; }
    ScheduleFieldsForm *fields() const { return m_fields; }
    SchedulePreview *preview() const { return m_preview; }
    CustomFilledButton *simulateButton() const { return m_simulate; }

private:
    void storeTexts();

    JobDraft *m_draft;
    QCheckBox *m_enable = nullptr;
    ScheduleFieldsForm *m_fields = nullptr;
    CustomFilledButton *m_simulate = nullptr;
    SchedulePreview *m_preview = nullptr;
};
