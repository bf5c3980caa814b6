#pragma once

#include "core/jobs/schedule_fields.h"

#include <QWidget>

#include <functional>

class DialogOverlay;
class SchedulePreview;

// The read-only picture of a saved job's schedule: its five fields, the month tabs with the
// calendar, and the first ten runs.
class SchedulingDialog : public QWidget {
    Q_OBJECT
public:
    SchedulingDialog(const ScheduleFields::Texts &texts, const QDateTime &now,
                     int selectedIndex = 0, QWidget *parent = nullptr);

    // Opens over context's window; nothing when all five fields are empty. onSelectMonth hears
    // the tab the user chose, so the caller can keep it.
    static DialogOverlay *show(QWidget *context, const ScheduleFields::Texts &texts,
                               int selectedIndex = 0, std::function<void(int)> onSelectMonth = {});

    SchedulePreview *preview() const { return m_preview; }

private:
    SchedulePreview *m_preview = nullptr;
};
