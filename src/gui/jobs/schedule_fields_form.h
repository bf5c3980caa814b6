#pragma once

#include "core/jobs/schedule_fields.h"

#include <QWidget>

#include <array>

class QLineEdit;

// The five schedule fields (minute, hour, day of week, day of month, month), each with its label
// and, unless read-only, the input rule of its range.
class ScheduleFieldsForm : public QWidget {
    Q_OBJECT
public:
    explicit ScheduleFieldsForm(bool readOnly, QWidget *parent = nullptr);

    ScheduleFields::Texts texts() const;
    void setTexts(const ScheduleFields::Texts &texts);
    QLineEdit *field(ScheduleFields::Field which) const { return m_fields.at(int(which)); }
    static QString labelOf(ScheduleFields::Field which);
    // Why the schedule cannot run, in the words Save and Simulate both use.
    static QString problemText(const ScheduleFields::Problem &problem);

Q_SIGNALS:
    void edited();

private:
    std::array<QLineEdit *, 5> m_fields{};
};
