/*
 * Runs the job editor: three or four step pages around one JobDraft that they edit in place. show
 * wraps the editor in an overlay; the constructor builds the widgets and fills the draft from a
 * stored job or from the file panels. rebuild redraws title, steps, buttons and pages from the
 * draft. Saving and running are coroutines that check the draft, await the store or the runner,
 * and test a QPointer to the editor before using members again. m_busy keeps them from
 * overlapping, and a fingerprint of the draft tells whether Escape or a click beside the editor
 * must ask first.
 */
#include "gui/jobs/job_editor_dialog.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/jobs/job_places.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_store.h"
#include "core/jobs/task_scheduler.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/filter_step.h"
#include "gui/jobs/job_editor_hooks.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/options_step.h"
#include "gui/jobs/schedule_fields_form.h"
#include "gui/jobs/schedule_step.h"
#include "gui/jobs/step_indicator.h"
#include "gui/jobs/storage_step.h"
#include "gui/jobs/user_job_run.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/draggable_dialog.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The largest unit comes first and all are zero-padded, so times in this form sort as text in
// order of time.
const QString kEditorSaveTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QFrame *editorLine(Qt::Orientation orientation, QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,80);"));
    return line;
}

QPushButton *editorButton(const QString &text, const QString &name, QWidget *parent) {
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A panel's remote without its trailing colon, a local root's path from "/".
QPair<std::optional<QString>, QString> editorPanelPlace(int index) {
    const JobEditorHooks &hooks = jobEditorHooks();
    // Without the hook there is no panel to ask, and the answer is the same as for a panel with no
    // remote: nullopt.
    if (!hooks.panelRemoteAndPath)
        return {std::nullopt, QString()};
    const QPair<QString, QString> place = hooks.panelRemoteAndPath(index);
    const QString remote = deleteColonInString(place.first);
    if (remote.isEmpty())
        return {std::nullopt, place.second};
    return {remote, isLocalFs(remote) ? addLeadingSlash(place.second) : place.second};
}

QString numberFieldLabel(JobDraftProblem::NumberField field) {
    const auto t = AppLocalizations::of();
    switch (field) {
    case JobDraftProblem::NumberField::transfers:
        return t.advancedSettings1Title();
    case JobDraftProblem::NumberField::multiThreadStreams:
        return t.advancedSettings2Title();
    case JobDraftProblem::NumberField::checkers:
        return t.advancedSettings3Title();
    case JobDraftProblem::NumberField::retries:
        return t.advancedSettings4Title();
    }
    return QString();
}

// Puts a draft problem into the user's language. The kind decides which of the other members are
// read: the number field, the schedule field, the text or the place.
QString editorProblemText(const JobDraftProblem &problem) {
    const auto t = AppLocalizations::of();
    using Kind = JobDraftProblem::Kind;
    // Empty when the problem names no schedule field; only the schedule cases below use it.
    const QString field =
        problem.scheduleField ? ScheduleFieldsForm::labelOf(*problem.scheduleField) : QString();
    switch (problem.kind) {
    case Kind::nameEmpty:
        return t.jobNameCannotBeEmpty();
    case Kind::nameTaken:
        return t.jobNameAlreadyExists();
    case Kind::notWholeNumber: {
        // The label is a form title that may end in a colon, which does not fit inside a sentence:
        // "Name : " is trimmed to "Name :", loses the colon and is trimmed again to "Name". A
        // problem without a number field falls back to the title for transfers.
        QString label =
            numberFieldLabel(problem.numberField.value_or(JobDraftProblem::NumberField::transfers))
                .trimmed();
        if (label.endsWith(QLatin1Char(':')))
            label = label.chopped(1).trimmed();
        return t.jobNumberNotWhole(label);
    }
    case Kind::sizeLimit:
        return t.jobMaxSizeNotValid();
    case Kind::ageLimit:
        return t.jobMaxAgeNotValid();
    case Kind::depthLimit:
        return t.jobMaxDepthNotValid();
    case Kind::scheduleAllEmpty:
        return t.schedulingPleaseEnterValidValuesForScheduling();
    case Kind::scheduleNotValid:
        return t.schedulingFieldNotValid(field, problem.text);
    case Kind::scheduleRangeStartAboveEnd:
        return t.schedulingRangeStartAboveEnd(field, problem.text);
    case Kind::scheduleUnfinished:
        return t.schedulingFieldUnfinished(field, problem.text);
    case Kind::placesOverlap:
        return t.jobPlacesOverlap(problem.text, problem.place);
    }
    return QString();
}

} // namespace

JobEditorDialog *JobEditorDialog::show(Arguments arguments, QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    // Without a host nothing is created, and the caller gets null.
    if (!host)
        return nullptr;
    auto *editor = new JobEditorDialog(std::move(arguments));
    // Not closed by the overlay itself: a click beside the editor or Escape asks first when
    // something was changed (the editor watches the overlay for them).
    auto *overlay = new DialogOverlay(new DraggableDialog(editor, kWidth, kHeight), false,
                                      DialogOverlay::Placement::fillLayer);
    // Both pointers are set before the filter is installed, because eventFilter compares the
    // watched object with one and calls childAt on the other.
    editor->m_overlay = overlay;
    editor->m_overlayObject = overlay;
    overlay->installEventFilter(editor);
    overlay->open(host);
    return editor;
}

JobEditorDialog::JobEditorDialog(Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("jobEditorDialog"));
    const auto t = AppLocalizations::of();
    // The mode and type go into the draft before the pages are built, since the pages are given
    // the draft and may read it in their constructors.
    m_draft.mode = m_arguments.mode;
    m_draft.type = m_arguments.type;
    // A one-time run has no schedule, so its last step is the third. rebuild compares the current
    // step with this count to choose between Next, Save and Run.
    m_stepCount = m_arguments.mode == JobDialogMode::oneTime ? 3 : 4;
    if (const auto &selected = ConnectionController::instance()->selectedConnection())
        m_draft.connectionName = selected->displayName;

    auto *content = new QWidget();
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(8);
    auto *hint = new QLabel(QStringLiteral("* ") + t.changeConfirmedFields(), content);
    hint->setWordWrap(true);
    contentLayout->addWidget(hint);
    // The colour sits in a style sheet, which does not follow the theme, so it is set now and
    // again at each theme change. The label is the context object, which ends the connection when
    // the label is destroyed.
    const auto hintColor = [hint] {
        hint->setStyleSheet(
            QStringLiteral("color: %1;").arg(Theme::instance()->data().hintText.name()));
    };
    hintColor();
    connect(Theme::instance(), &Theme::changed, hint, hintColor);

    auto *body = new QHBoxLayout();
    body->setSpacing(0);
    auto *labels = new QVBoxLayout();
    labels->setSpacing(0);
    const QString titles[4] = {t.configureStorage(), t.advancedSettings(), t.filteringSettings(),
                               t.scheduling()};
    for (int i = 0; i < 4; ++i) {
        // Steps are counted from 1 and the arrays from 0: step 3 is m_indicators[2], m_visited[2]
        // and page index 2.
        const int step = i + 1;
        m_indicators[i] = new StepIndicator(
            step, titles[i], [this, step] { goToStep(step); }, content);
        labels->addWidget(m_indicators[i]);
        QFrame *divider = editorLine(Qt::Horizontal, content);
        labels->addWidget(divider);
        // The fourth indicator and its divider are created in each mode and only hidden for a
        // one-time run, so loops over four indicators need no special case.
        if (step == 4) {
            m_fourthDivider = divider;
            m_indicators[i]->setVisible(m_stepCount == 4);
            divider->setVisible(m_stepCount == 4);
        }
    }
    labels->addStretch();
    auto *labelColumn = new QWidget(content);
    labelColumn->setLayout(labels);
    body->addWidget(labelColumn, 1);
    body->addWidget(editorLine(Qt::Vertical, content));

    m_pages = new QStackedWidget(content);
    // All four pages get a pointer to the same draft, so what one page writes the others see at
    // their next refresh. The schedule page exists even in a one-time run, because rebuild
    // refreshes all four.
    m_storage = new StorageStep(&m_draft);
    m_options = new OptionsStep(&m_draft);
    m_filter = new FilterStep(&m_draft);
    m_schedule = new ScheduleStep(&m_draft);
    QWidget *pages[4] = {m_storage, m_options, m_filter, m_schedule};
    for (int i = 0; i < 4; ++i) {
        auto *scroll = new QScrollArea(m_pages);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(pages[i]);
        m_scrolls[i] = scroll;
        m_pages->addWidget(scroll);
    }
    body->addWidget(m_pages, 3);
    contentLayout->addLayout(body, 1);
    connect(m_storage, &StorageStep::changed, this, &JobEditorDialog::rebuild);

    contentLayout->addWidget(editorLine(Qt::Horizontal, content));
    auto *buttons = new QHBoxLayout();
    auto *cancelButton = editorButton(t.cancel(), QStringLiteral("jobCancel"), content);
    connect(cancelButton, &QPushButton::clicked, this, &JobEditorDialog::cancel);
    buttons->addWidget(cancelButton);
    m_saveToJobs = editorButton(t.saveToJobs(), QStringLiteral("jobSaveToJobs"), content);
    connect(m_saveToJobs, &QPushButton::clicked, this, [this] { saveToJobs(); });
    buttons->addWidget(m_saveToJobs);
    buttons->addStretch();
    m_dryRun = editorButton(t.dryRun(), QStringLiteral("jobDryRun"), content);
    connect(m_dryRun, &QPushButton::clicked, this, &JobEditorDialog::dryRun);
    buttons->addWidget(m_dryRun);
    buttons->addWidget(editorLine(Qt::Vertical, content));
    m_previous = editorButton(t.previous(), QStringLiteral("jobPrevious"), content);
    connect(m_previous, &QPushButton::clicked, this, &JobEditorDialog::previous);
    buttons->addWidget(m_previous);
    m_next = editorButton(t.next(), QStringLiteral("jobNext"), content);
    connect(m_next, &QPushButton::clicked, this, &JobEditorDialog::next);
    buttons->addWidget(m_next);
    m_save = editorButton(t.save(), QStringLiteral("jobSave"), content);
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    buttons->addWidget(m_save);
    m_run = editorButton(t.run(), QStringLiteral("jobRun"), content);
    connect(m_run, &QPushButton::clicked, this, &JobEditorDialog::run);
    buttons->addWidget(m_run);
    contentLayout->addLayout(buttons);

    auto *titleRow = new QWidget();
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    m_title = CustomDialog::makeTitleLabel(QString());
    m_title->setObjectName(QStringLiteral("jobEditorTitle"));
    titleLayout->addWidget(m_title, 1);
    auto *closeButton = new QPushButton(ThemedIcon::icon(QStringLiteral("close")), QString());
    closeButton->setObjectName(QStringLiteral("jobEditorClose"));
    setLocalizedToolTip(closeButton, [] { return AppLocalizations::of().close(); });
    ThemedIcon::follow(closeButton, QStringLiteral("close"));
    closeButton->setFlat(true);
    closeButton->setCursor(Qt::PointingHandCursor);
    connect(closeButton, &QPushButton::clicked, this, &JobEditorDialog::cancel);
    titleLayout->addWidget(closeButton);

    auto *frame = new CustomDialog(titleRow, content, {}, 15, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Filling the draft comes after the widgets are built, because load and rebuild both use them.
    if (m_arguments.mode == JobDialogMode::edit) {
        if (m_arguments.job)
            load(*m_arguments.job);
        else
            appLogDebug(QStringLiteral("Job is null"));
    } else {
        initializeNewJob();
    }
    // load runs up to its first suspension before control comes back here, so this draws what the
    // job itself gave; load draws again once the child jobs have been read.
    rebuild();
}

// A one-time editor is named after its operation, while the other two modes are named after what
// is done to the job.
QString JobEditorDialog::title() const {
    const auto t = AppLocalizations::of();
    switch (m_draft.mode) {
    case JobDialogMode::add:
        return t.addJob();
    case JobDialogMode::edit:
        return t.editJob();
    case JobDialogMode::oneTime:
        return m_draft.type == JobDialogType::copy ? t.copy() : t.sync();
    }
    return QString();
}

void JobEditorDialog::initializeNewJob() {
    m_draft.name = JobDraft::newJobName(QDateTime::currentDateTime());
    const int panel = m_arguments.panelIndex;
    const auto source = editorPanelPlace(panel);
    // Without the hook a single panel is assumed.
    const int panels = jobEditorHooks().activePanelCount ? jobEditorHooks().activePanelCount() : 1;
    // With two panels the other one is proposed: panel 0 gives 1 and panel 1 gives 0. With any
    // other count the destination is the same panel as the source, which the overlap test below
    // then turns down.
    const auto destination = editorPanelPlace(panels == 2 ? (panel == 0 ? 1 : 0) : panel);
    m_draft.sourceRemote = source.first;
    m_draft.sourcePath = source.second;
    // A panel that shows nothing proposes no destination, as it proposes no source; nor is a
    // place proposed that the run would refuse (the source itself, what holds it or lies in it).
    if (destination.first && !JobPlace::overlap({source.first, source.second},
                                                {destination.first, destination.second})) {
        m_draft.destinationRemote = destination.first;
        m_draft.destinationPath = destination.second;
    }
    m_loaded = true;
    // Taken after the proposals are filled in, so an editor that was only opened does not count as
    // changed.
    takeAsUnchanged();
}

// Keeps two starting points: the fingerprint, which hasChanges compares, and the schedule texts,
// which confirmUnscheduledTimes compares. It has to be called again whenever the draft is filled
// by code and not by the user.
void JobEditorDialog::takeAsUnchanged() {
    m_unchanged = m_draft.fingerprint();
    m_loadedSchedule = m_draft.scheduleTexts();
}

bool JobEditorDialog::hasChanges() const {
    return m_draft.fingerprint() != m_unchanged;
}

bool JobEditorDialog::eventFilter(QObject *watched, QEvent *event) {
    const bool asks =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress;
    if (asks && watched == m_overlayObject) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            // childAt finds the innermost child under the pointer. No child at all, or one marked
            // as the barrier, means that the press fell beside the editor; other presses pass on.
            QWidget *hit = m_overlay->childAt(press->position().toPoint());
            const bool onBarrier = !hit || hit->property(DialogOverlay::kBarrierProperty).toBool();
            if (onBarrier && press->button() == Qt::LeftButton) {
                dismiss();
                // Returning true stops the event here, so the overlay does not handle it as well.
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Escape counts only without modifiers; with Shift held, for example, the key goes on
            // to the normal handling.
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                dismiss();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> JobEditorDialog::dismiss() {
    // A second Escape or click while the question is open ends here, so only one question shows at
    // a time.
    if (m_asking)
        co_return;
    // With nothing changed since the last takeAsUnchanged there is nothing to lose, and the editor
    // closes without asking.
    if (!hasChanges()) {
        closeEditor();
        co_return;
    }
    QPointer<JobEditorDialog> self(this);
    m_asking = true;
    const auto t = AppLocalizations::of();
    auto asking = showChoiceDialogOver(this, t.warning(), t.jobEditorDiscardChanges(),
                                       {ButtonAction::closeWith(t.goBack(), false),
                                        ButtonAction::closeWith(t.discardChanges(), true)});
    const bool discard = co_await std::move(asking);
    if (!self)
        co_return;
    // Reset for both answers, so that going back to the editor allows the question to be asked
    // again later.
    m_asking = false;
    if (discard)
        closeEditor();
}

// Gives true when saving may go on. The question comes up only when times were typed but the
// schedule is off: minutes of "30" in a new job are asked about, while fields left empty are not.
QCoro::Task<bool> JobEditorDialog::confirmUnscheduledTimes() {
    const ScheduleFields::Texts texts = m_draft.scheduleTexts();
    // Fields that hold nothing but spaces count as empty.
    const auto typed = [](const ScheduleFields::Texts &t) {
        return !(t.minutes.trimmed().isEmpty() && t.hours.trimmed().isEmpty() &&
                 t.daysOfWeek.trimmed().isEmpty() && t.daysOfMonth.trimmed().isEmpty() &&
                 t.months.trimmed().isEmpty());
    };
    // Times that were already stored without the schedule (a paused job) are not asked about.
    if (m_draft.options.enableScheduling || !typed(texts) || texts == m_loadedSchedule)
        co_return true;
    const auto t = AppLocalizations::of();
    auto asking = showChoiceDialogOver(
        this, t.warning(), t.jobScheduleNotSwitchedOn(t.unscheduled()),
        {ButtonAction::closeWith(t.goBack(), false), ButtonAction::closeWith(t.save(), true)});
    // No member is used after this await, so the check that the editor still exists is left to
    // save.
    const bool save = co_await std::move(asking);
    co_return save;
}

// The job is taken by value, so the coroutine has its own copy while it is suspended.
QCoro::Task<> JobEditorDialog::load(Job job) {
    QPointer<JobEditorDialog> self(this);
    try {
        // If this throws, the editor shows the draft in the state it was left in and takes that as
        // unchanged; m_loaded is not set and the loaded signal is not sent.
        m_draft.loadJob(job);
    } catch (const std::exception &error) {
        appLogDebug(QStringLiteral("Error loading job data: ") + QString::fromUtf8(error.what()));
        rebuild();
        takeAsUnchanged();
        co_return;
    }
    auto reading = JobStore::loadChildJobs(job);
    JobStore::ChildJobs children;
    // A failure to read the child jobs is logged and the editor goes on with the main job alone.
    // The flag keeps an empty result of a failed read from being added as if it had been read.
    bool childrenRead = true;
    try {
        children = co_await std::move(reading);
    } catch (const std::exception &error) {
        childrenRead = false;
        appLogDebug(QStringLiteral("Error loading job data: ") + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    if (childrenRead)
        m_draft.addChildren(children);
    if (m_draft.options.enableScheduling) {
        // The schedule page is refreshed before it validates and previews, so that both work on
        // the loaded times and not on the blank ones from construction.
        m_schedule->refresh();
        m_schedule->validateInputValues(false);
        m_schedule->previewSchedule();
    }
    m_loaded = true;
    rebuild();
    // Taken after rebuild, because pages may write to the draft while they refresh; such writes
    // then belong to the starting point and do not count as changes.
    takeAsUnchanged();
    // Sent last, when the draft, the pages and the starting point all agree.
    Q_EMIT loaded();
}

// Brings the whole window in line with the draft and the current step. The methods that move
// between steps set m_currentStep and m_visited first and then call this.
void JobEditorDialog::rebuild() {
    m_title->setText(title());
    for (int i = 0; i < 4; ++i)
        m_indicators[i]->setState(i + 1 == m_currentStep, m_visited[i]);
    m_pages->setCurrentIndex(m_currentStep - 1);
    const bool oneTime = m_draft.mode == JobDialogMode::oneTime;
    // In a one-time run step 3 is the last and shows Run; when adding or editing, step 4 is the
    // last and shows Save. On the steps before it Next shows instead.
    const bool last = m_currentStep == m_stepCount;
    m_saveToJobs->setVisible(oneTime);
    m_previous->setEnabled(m_currentStep > 1);
    m_next->setVisible(!last);
    m_save->setVisible(last && !oneTime);
    m_run->setVisible(last && oneTime);
    // All pages are refreshed, not just the one in view, so that turning to another page shows
    // current values.
    m_storage->refresh();
    m_options->refresh();
    m_filter->refresh();
    m_schedule->refresh();
}

void JobEditorDialog::next() {
    if (m_currentStep >= m_stepCount)
        return;
    // The step being left is marked as visited, not the one being entered.
    m_visited[m_currentStep - 1] = true;
    // Leaving step 2 marks step 3 as well: indexes 1 and 2 are both set before the move.
    if (m_currentStep == 2)
        m_visited[2] = true;
    ++m_currentStep;
    for (int i = 0; i < 3; ++i)
        m_scrolls[i]->verticalScrollBar()->setValue(0);
    rebuild();
}

void JobEditorDialog::previous() {
    if (m_currentStep <= 1)
        return;
    --m_currentStep;
    for (int i = 0; i < 3; ++i)
        m_scrolls[i]->verticalScrollBar()->setValue(0);
    rebuild();
}

// Called by the step indicators. Unlike next it marks the step it goes to, and a number outside
// the range is ignored, such as 4 in a one-time run.
void JobEditorDialog::goToStep(int step) {
    if (step < 1 || step > m_stepCount)
        return;
    m_currentStep = step;
    m_visited[step - 1] = true;
    for (int i = 0; i < 3; ++i)
        m_scrolls[i]->verticalScrollBar()->setValue(0);
    rebuild();
}

void JobEditorDialog::showError(const QString &message) {
    showAlertDialog(this, AppLocalizations::of().error(), message, AppLocalizations::of().ok());
}

// An empty result means that the reason has already been shown, so callers only need to stop.
std::optional<QString> JobEditorDialog::buildConfigJson() {
    // The draft overwrites this through the pointer; the first value is what would be reported if
    // it were left as it is.
    JobDraftProblem problem{JobDraftProblem::Kind::notWholeNumber, std::nullopt, std::nullopt,
                            QString()};
    auto config = m_draft.buildConfigJson(&problem);
    if (!config)
        showError(editorProblemText(problem));
    return config;
}

// Serves Cancel and the close button, which end the editor directly; the question about changes
// belongs to dismiss.
void JobEditorDialog::cancel() {
    closeEditor();
}

void JobEditorDialog::closeEditor() {
    if (m_overlay)
        m_overlay->close();
}

// Checks in a fixed order: the schedule's fields, the question about times without a schedule, the
// name, and then storeJob with its own checks. The result is the stored job's id, or nullopt when
// a step refuses, the user goes back or the editor is gone.
QCoro::Task<std::optional<qint64>> JobEditorDialog::save() {
    if (m_busy)
        co_return std::nullopt;
    QPointer<JobEditorDialog> self(this);
    if (m_draft.options.enableScheduling && !m_schedule->validateInputValues(true))
        co_return std::nullopt;
    // Set before the first await, so a second click on Save finds it and returns at the top.
    m_busy = true;
    auto confirming = confirmUnscheduledTimes();
    const bool unscheduledWanted = co_await std::move(confirming);
    if (!self)
        co_return std::nullopt;
    if (!unscheduledWanted) {
        // Each way out that leaves the editor open has to clear the flag, or Save and Run would do
        // nothing from then on.
        m_busy = false;
        co_return std::nullopt;
    }
    // When a stored job is edited its id goes along to the name check, so that the job's own name
    // can be told from one used by another job.
    std::optional<qint64> editedId;
    if (m_draft.mode == JobDialogMode::edit && m_draft.editedJob)
        editedId = m_draft.editedJob->id.value();
    auto asking = JobStore::isNameFree(m_draft.name, editedId);
    bool free = false;
    QString failure;
    try {
        free = co_await std::move(asking);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        appLogDebug(QStringLiteral("Job name check failed: ") + failure);
    }
    if (!self)
        co_return std::nullopt;
    // Cleared here because storeJob sets the flag itself. storeJob starts running as soon as it is
    // called and sets the flag before its first await, so no other action gets in between.
    m_busy = false;
    if (!free) {
        // A check that could not be made is not a taken name: the user is told why.
        showError(failure.isEmpty() ? AppLocalizations::of().jobNameAlreadyExists() : failure);
        co_return std::nullopt;
    }
    auto storing = storeJob();
    const std::optional<qint64> id = co_await std::move(storing);
    co_return id;
}

// The common last part of save and checkNameAndSave, which both check beforehand that the name is
// free. Here the name must not be empty, the config must build and the draft must pass
// checkForSave before anything is written.
QCoro::Task<std::optional<qint64>> JobEditorDialog::storeJob() {
    QPointer<JobEditorDialog> self(this);
    if (m_draft.name.isEmpty()) {
        showError(AppLocalizations::of().jobNameCannotBeEmpty());
        co_return std::nullopt;
    }
    const std::optional<QString> config = buildConfigJson();
    if (!config)
        co_return std::nullopt;
    if (const auto problem = m_draft.checkForSave()) {
        showError(editorProblemText(*problem));
        co_return std::nullopt;
    }
    const QString saveTime = QDateTime::currentDateTime().toString(kEditorSaveTimeFormat);
    // Read before the await, so the event sent below describes the draft as it was when the save
    // began.
    const bool oneToMany = !m_draft.extraDestinations.isEmpty();
    m_busy = true;
    auto saving = JobStore::saveJob(m_draft.saveRequest(*config, saveTime));
    std::optional<qint64> id;
    QString failure;
    try {
        id = co_await std::move(saving);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return id;
    m_busy = false;
    if (!id) {
        // One transaction: nothing of this save is stored.
        appLogDebug(QStringLiteral("Saving the job failed: ") + failure);
        showError(failure);
        co_return std::nullopt;
    }
    // The scheduler and the job list are brought up to date before saved is emitted, so receivers
    // of the signal find both current.
    TaskScheduler::instance()->rescheduleTasks();
    if (m_arguments.refreshJobs)
        m_arguments.refreshJobs();
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("on_sync_job_dlg_save_job"),
        {{QStringLiteral("job_type"), jobDialogModeName(m_draft.mode)},
         {QStringLiteral("1_to_n"), oneToMany}});
    Q_EMIT saved(*id);
    // Closing comes after all use of members, since it may lead to the editor's destruction; only
    // the local id is needed after it.
    closeEditor();
    co_return id;
}

QCoro::Task<> JobEditorDialog::saveToJobs() {
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_save_to_job"));
    auto asking = askNameAndSave(m_draft.name);
    co_await std::move(asking);
}

QCoro::Task<> JobEditorDialog::askNameAndSave(QString name) {
    QPointer<JobEditorDialog> self(this);
    const auto t = AppLocalizations::of();
    auto *content = new QWidget();
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit(name, content);
    field->setObjectName(QStringLiteral("saveToJobsName"));
    field->setPlaceholderText(t.allowedCharacters());
    field->setMaxLength(JobDraft::kMaxNameLength);
    field->setMinimumWidth(320);
    // Characters that filterName does not keep vanish as they are typed. setText does not emit
    // textEdited, so the correction does not call this lambda again.
    connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
        const QString kept = JobDraft::filterName(text);
        if (kept != text)
            field->setText(kept);
    });
    layout->addWidget(field);
    auto *cancelButton = editorButton(t.cancel(), QStringLiteral("saveToJobsCancel"), nullptr);
    auto *saveButton = editorButton(t.save(), QStringLiteral("saveToJobsSave"), nullptr);
    auto *frame = new CustomDialog(t.jobName(), content, {cancelButton, saveButton});
    frame->setObjectName(QStringLiteral("saveToJobsDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    connect(cancelButton, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    // The name dialog stays open while the name is checked and after a refusal, whose alert
    // opens over it; it closes once the name is free.
    connect(saveButton, &QPushButton::clicked, overlay, [self, guard, field] {
        // The editor and the name dialog can each be gone by the time of the click, so both are
        // tested. m_busy stops a second click while the first check is still running.
        if (self && guard && !self->m_busy)
            self->checkNameAndSave(guard, field->text());
    });
    overlay->open(DialogHost::hostFor(this));
    // Waits until the name dialog has closed, by whichever way; nothing of the editor is read
    // afterwards.
    co_await overlay->finished();
}

QCoro::Task<> JobEditorDialog::checkNameAndSave(QPointer<DialogOverlay> nameDialog,
                                                QString chosen) {
    QPointer<JobEditorDialog> self(this);
    m_busy = true;
    // No id is passed: this path is offered only in a one-time run, which has no stored job whose
    // name could be its own.
    auto asking = JobStore::isNameFree(chosen, std::nullopt);
    bool free = false;
    QString failure;
    try {
        free = co_await std::move(asking);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        appLogDebug(QStringLiteral("Job name check failed: ") + failure);
    }
    if (!self)
        co_return;
    m_busy = false;
    // A name dialog closed during the check counts as a cancel, and nothing is stored.
    if (!nameDialog)
        co_return;
    if (!free) {
        showError(failure.isEmpty() ? AppLocalizations::of().jobNameAlreadyExists() : failure);
        co_return;
    }
    nameDialog->close();
    // The draft takes the name only now that it is known to be free, so a refused one leaves the
    // draft as it was.
    m_draft.name = chosen;
    auto storing = storeJob();
    // On success storeJob has closed the editor by the time this resumes, so the job manager is
    // opened over the general host and not over this widget.
    const std::optional<qint64> id = co_await std::move(storing);
    if (id)
        openJobManager(DialogHost::host(), *id);
}

QCoro::Task<> JobEditorDialog::run() {
    if (m_busy)
        co_return;
    const std::optional<QString> config = buildConfigJson();
    if (!config)
        co_return;
    // What Save would refuse is refused here too, with its reason, before anything starts.
    if (const auto problem = m_draft.checkForRun()) {
        showError(editorProblemText(*problem));
        co_return;
    }
    // The list must hold at least one job, because last() is called on it below.
    const QList<Job> jobs = m_draft.runJobs(*config, QDateTime::currentDateTime());
    // Each job is planned before any is started, so a refusal stops the whole set: if the third of
    // three is refused, the first two do not run either.
    for (const Job &job : jobs) {
        QString refusal;
        if (!JobRunPlan::make(job, {}, &refusal)) {
            showError(refusal);
            co_return;
        }
    }
    // The destination's job first, then each extra destination's, side by side.
    QList<Job> ordered{jobs.last()};
    // runJobs puts the main job last: a list of extra 1, extra 2, main becomes main, extra 1,
    // extra 2.
    ordered.append(jobs.mid(0, jobs.size() - 1));
    QPointer<JobEditorDialog> self(this);
    // Held while the user may be answering questions about the start, so that neither Run nor Save
    // can begin a second time meanwhile.
    m_busy = true;
    auto starting = startRunsAskedByUser(this, ordered, JobRunFlags{});
    const bool started = co_await std::move(starting);
    if (!self)
        co_return;
    m_busy = false;
    // A cancelled question leaves the editor as it was, for another choice.
    if (started)
        closeEditor();
}

// Only the config is checked here, and the editor stays open behind the dry run, so settings can
// be changed and tried again.
void JobEditorDialog::dryRun() {
    const std::optional<QString> config = buildConfigJson();
    if (!config)
        return;
    // Here the first job is the main one and the rest are the extra destinations, the other way
    // round from runJobs. The list must not be empty, because first() is called on it.
    const QList<Job> jobs = m_draft.dryRunJobs(*config, QDateTime::currentDateTime());
    // The dry-run window is reached through a hook, which leaves this code free of a direct call
    // to it; when no hook is set the user gets a notice instead.
    if (jobEditorHooks().showDryRun)
        jobEditorHooks().showDryRun(this, jobs.first(), jobs.mid(1));
    else
        showFeatureComingSoonDialog(this);
}
