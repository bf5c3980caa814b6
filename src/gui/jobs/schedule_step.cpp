/*
 * Edits the scheduling part of the job draft and previews the runs it gives. User edits go
 * straight into the draft through storeTexts(), and refresh() carries the draft back into the
 * widgets; the draft is held by plain pointer and has to outlive the step. validateInputValues()
 * cleans the texts and rejects only five empty ones. simulate() adds ScheduleFields::check()
 * before previewSchedule() computes the run times for the preview.
 */
#include "gui/jobs/schedule_step.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/jobs/job_hint_style.h"
#include "gui/jobs/schedule_fields_form.h"
#include "gui/jobs/schedule_preview.h"
#include "gui/widgets/custom_filled_button.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Ticks a box when the text beside it is clicked.
class ClickTicks : public QObject {
public:
    ClickTicks(QCheckBox *box, QObject *parent)
        : QObject(parent)
        , m_box(box) {}

    // Returning false lets the label still handle the event. click() raises the box's own toggled
    // signal, so a click on the text updates the draft like one on the box.
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease && m_box->isEnabled())
            m_box->click();
        return false;
    }

private:
    QCheckBox *m_box;
};

} // namespace

ScheduleStep::ScheduleStep(JobDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft) {
    const auto t = AppLocalizations::of();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->setSpacing(8);
    // The box and its text apart, so that the long text wraps in the page; a click on the text
    // ticks the box as on the box itself.
    m_enable = new QCheckBox(this);
    m_enable->setObjectName(QStringLiteral("scheduleEnabled"));
    // The box has no text of its own, so assistive tools get its name from here.
    m_enable->setAccessibleName(t.schedulingToggleText());
    auto *enableText = new QLabel(t.schedulingToggleText(), this);
    enableText->setWordWrap(true);
    enableText->setCursor(Qt::PointingHandCursor);
    enableText->installEventFilter(new ClickTicks(m_enable, enableText));
    // The lambda uses m_simulate, which is created further down. Nothing changes the box before
    // refresh() at the end of the constructor, so the button exists by then.
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) {
        m_draft->options.enableScheduling = on;
        m_simulate->setEnabled(on);
    });
    auto *enableRow = new QHBoxLayout();
    enableRow->addWidget(m_enable, 0, Qt::AlignTop);
    enableRow->addWidget(enableText, 1);
    layout->addLayout(enableRow);

    auto *fieldsRow = new QHBoxLayout();
    m_fields = new ScheduleFieldsForm(false, this);
    connect(m_fields, &ScheduleFieldsForm::edited, this, &ScheduleStep::storeTexts);
    fieldsRow->addWidget(m_fields);
    auto *legendColumn = new QVBoxLayout();
    auto *legend = new QLabel(t.schedulingLegends(), this);
    // Wrapped in the room the fields leave: longer languages ran past the page.
    legend->setWordWrap(true);
    legend->setMinimumWidth(160);
    legend->setMaximumWidth(250);
    styleAsJobHint(legend);
    legendColumn->addWidget(legend);
    // What the save and the simulation check: an empty field is any value, but not all five.
    auto *oneField = new QLabel(t.schedulingOneFieldNeeded(), this);
    oneField->setObjectName(QStringLiteral("scheduleOneFieldNeeded"));
    oneField->setMinimumWidth(160);
    oneField->setMaximumWidth(250);
    oneField->setWordWrap(true);
    styleAsJobHint(oneField);
    legendColumn->addWidget(oneField);
    legendColumn->addStretch();
    fieldsRow->addLayout(legendColumn, 1);
    layout->addLayout(fieldsRow);

    m_simulate = new CustomFilledButton(t.schedulingSimulate(), [this] { simulate(); });
    m_simulate->setObjectName(QStringLiteral("scheduleSimulate"));
    layout->addWidget(m_simulate, 0, Qt::AlignHCenter);

    m_preview = new SchedulePreview(this);
    m_preview->setMinimumHeight(260);
    layout->addWidget(m_preview, 1);
    refresh();
}

void ScheduleStep::refresh() {
    const JobOptions &o = m_draft->options;
    m_enable->setChecked(o.enableScheduling);
    // Set here as well as in the toggled handler: a fresh box is unchecked, so setChecked(false)
    // emits nothing and the button would stay enabled.
    m_simulate->setEnabled(o.enableScheduling);
    // Filled by position, so the order has to be the one Texts expects.
    m_fields->setTexts({o.minutes, o.hours, o.daysOfWeek, o.daysOfMonth, o.months});
}

void ScheduleStep::storeTexts() {
    const ScheduleFields::Texts texts = m_fields->texts();
    m_draft->options.minutes = texts.minutes;
    m_draft->options.hours = texts.hours;
    m_draft->options.daysOfWeek = texts.daysOfWeek;
    m_draft->options.daysOfMonth = texts.daysOfMonth;
    m_draft->options.months = texts.months;
}

// Leaves ranges unchecked; simulate() does that next. setTexts() raises no edited(), hence the
// direct storeTexts(), without which the draft would keep the uncleaned texts.
bool ScheduleStep::validateInputValues(bool warning) {
    ScheduleFields::Texts texts = m_fields->texts();
    for (const auto which : {ScheduleFields::Field::minute, ScheduleFields::Field::hour,
                             ScheduleFields::Field::dayOfWeek, ScheduleFields::Field::dayOfMonth,
                             ScheduleFields::Field::month})
        texts.text(which) = ScheduleFields::clean(texts.text(which));
    m_fields->setTexts(texts);
    storeTexts();
    if (!texts.allEmpty())
        return true;
    if (warning) {
        const auto t = AppLocalizations::of();
        showAlertDialog(this, t.scheduling(), t.schedulingPleaseEnterValidValuesForScheduling(),
                        QStringLiteral("OK"));
    }
    return false;
}

// Works on the fields as they stand, without cleaning or checking them. SchedulingDialog calls
// getNextRunTimes() with the same 3 and 0, so both compute a schedule the same way.
void ScheduleStep::previewSchedule() {
    const ScheduleFields::Texts texts = m_fields->texts();
    if (texts.allEmpty()) {
        // No schedule: nothing is left on screen that the empty fields would not give.
        m_preview->resetToStart(QDate::currentDate());
        return;
    }
    m_preview->setRunTimes(
        ScheduleFields::getNextRunTimes(texts, 3, 0, QDateTime::currentDateTime()));
}

// The order matters: validateInputValues() writes the cleaned texts back into the fields, and
// check() then reads them from there.
void ScheduleStep::simulate() {
    if (!validateInputValues(true)) {
        // All fields are empty here, so this only sets the preview back to its start.
        previewSchedule();
        return;
    }
    // A schedule that cannot run shows no calendar but says why, as Save does.
    if (const auto problem = ScheduleFields::check(m_fields->texts())) {
        m_preview->resetToStart(QDate::currentDate());
        const auto t = AppLocalizations::of();
        showAlertDialog(this, t.scheduling(), ScheduleFieldsForm::problemText(*problem), t.ok());
        return;
    }
    previewSchedule();
}
