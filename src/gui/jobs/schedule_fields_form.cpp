/*
 * Builds the grid of five labelled schedule inputs and moves their texts in and out as one
 * ScheduleFields::Texts. Two parallel tables give the row order and the object names, and a row's
 * index is also its slot in m_fields, which texts() and setTexts() rely on. In an editable form a
 * validator checks what the user types, and edited() follows an accepted edit. The static
 * labelOf() and problemText() put the fields and their problems into the app's language.
 */
#include "gui/jobs/schedule_fields_form.h"

#include "core/l10n/app_localizations.h"
#include "gui/jobs/job_hint_style.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>

namespace {

// Digits, ",", "-" and "/" only, and a text the field's range allows (or one still being typed);
// anything else keeps the previous text.
class ScheduleFieldValidator : public QValidator {
public:
    ScheduleFieldValidator(ScheduleFields::Range range, QObject *parent)
        : QValidator(parent)
        , m_range(range) {}

    // Never answers Intermediate: a half-typed text that acceptsEdit() takes counts as Acceptable,
    // and all else is Invalid, which makes QLineEdit refuse the edit. Blanks pass the character
    // check as well.
    State validate(QString &input, int &) const override {
        for (const QChar c : std::as_const(input)) {
            if (!c.isDigit() && c != QLatin1Char(',') && c != QLatin1Char('-') &&
                c != QLatin1Char('/') && c != QLatin1Char(' '))
                return Invalid;
        }
        return ScheduleFields::acceptsEdit(input, m_range) ? Acceptable : Invalid;
    }

private:
    ScheduleFields::Range m_range;
};

// The header's field() indexes m_fields with int(which), so this order has to equal the numeric
// order of the enum.
constexpr ScheduleFields::Field kFormFields[] = {
    ScheduleFields::Field::minute, ScheduleFields::Field::hour, ScheduleFields::Field::dayOfWeek,
    ScheduleFields::Field::dayOfMonth, ScheduleFields::Field::month};

// Matched to kFormFields by position; reorder both together.
const char *const kFormFieldNames[] = {"scheduleMinute", "scheduleHour", "scheduleDayOfWeek",
                                       "scheduleDayOfMonth", "scheduleMonth"};

} // namespace

QString ScheduleFieldsForm::problemText(const ScheduleFields::Problem &problem) {
    const auto t = AppLocalizations::of();
    // A problem need not name a field; the name then stays empty, and the allEmpty case does not
    // use it.
    const QString field = problem.field ? labelOf(*problem.field) : QString();
    switch (problem.kind) {
    case ScheduleFields::Problem::Kind::allEmpty:
        return t.schedulingPleaseEnterValidValuesForScheduling();
    case ScheduleFields::Problem::Kind::notValid:
        return t.schedulingFieldNotValid(field, problem.text);
    case ScheduleFields::Problem::Kind::rangeStartAboveEnd:
        return t.schedulingRangeStartAboveEnd(field, problem.text);
    case ScheduleFields::Problem::Kind::unfinished:
        return t.schedulingFieldUnfinished(field, problem.text);
    }
    return QString();
}

QString ScheduleFieldsForm::labelOf(ScheduleFields::Field which) {
    const auto t = AppLocalizations::of();
    switch (which) {
    case ScheduleFields::Field::minute:
        return t.schedulingMinute();
    case ScheduleFields::Field::hour:
        return t.schedulingHour();
    case ScheduleFields::Field::dayOfWeek:
        return t.schedulingDayOfWeek();
    case ScheduleFields::Field::dayOfMonth:
        return t.schedulingDayOfMonth();
    case ScheduleFields::Field::month:
        return t.schedulingMonth();
    }
    return QString();
}

ScheduleFieldsForm::ScheduleFieldsForm(bool readOnly, QWidget *parent)
    : QWidget(parent) {
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    for (int i = 0; i < 5; ++i) {
        const ScheduleFields::Field which = kFormFields[i];
        const ScheduleFields::Range range = ScheduleFields::rangeOf(which);
        grid->addWidget(new QLabel(labelOf(which) + QStringLiteral(":"), this), i, 0);
        auto *field = new QLineEdit(this);
        field->setObjectName(QString::fromLatin1(kFormFieldNames[i]));
        field->setFixedWidth(120);
        field->setReadOnly(readOnly);
        // Read-only fields take no typing, so they need neither the validator nor the range hint
        // below.
        if (!readOnly)
            field->setValidator(new ScheduleFieldValidator(range, field));
        // textEdited fires for user input only, so setTexts() does not raise edited().
        connect(field, &QLineEdit::textEdited, this, &ScheduleFieldsForm::edited);
        grid->addWidget(field, i, 1);
        if (!readOnly) {
            auto *hint =
                new QLabel(QStringLiteral("( %1 to %2 )").arg(range.min).arg(range.max), this);
            styleAsJobHint(hint);
            grid->addWidget(hint, i, 2);
        }
        m_fields[i] = field;
    }
}

ScheduleFields::Texts ScheduleFieldsForm::texts() const {
    ScheduleFields::Texts texts;
    for (int i = 0; i < 5; ++i)
        texts.text(kFormFields[i]) = m_fields[i]->text();
    return texts;
}

void ScheduleFieldsForm::setTexts(const ScheduleFields::Texts &texts) {
    for (int i = 0; i < 5; ++i)
        m_fields[i]->setText(texts.text(kFormFields[i]));
}
