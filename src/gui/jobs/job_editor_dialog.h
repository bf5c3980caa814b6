#pragma once

#include "core/db/job.h"
#include "core/jobs/job_draft.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class DialogOverlay;
class FilterStep;
class OptionsStep;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class ScheduleStep;
class StepIndicator;
class StorageStep;

// The one dialog in which a copy or sync job is defined: where from, where to, with which
// options, filters and schedule. It adds or edits a saved job, or sets up a one-time run.
class JobEditorDialog : public QWidget {
    Q_OBJECT
public:
    struct Arguments {
        JobDialogMode mode = JobDialogMode::add;
        JobDialogType type = JobDialogType::sync;
        std::optional<Job> job;
        int panelIndex = 0;
        std::function<void()> refreshJobs;
    };

    static constexpr int kWidth = 800;
    static constexpr int kHeight = 610;

    // Opens over context's window (the dialog host when null) and returns at once.
    static JobEditorDialog *show(Arguments arguments, QWidget *context = nullptr);

    explicit JobEditorDialog(Arguments arguments, QWidget *parent = nullptr);

    JobDraft &draft() { return m_draft; }
    int currentStep() const { return m_currentStep; }
    int stepCount() const { return m_stepCount; }
    bool isVisited(int step) const { return m_visited.at(step - 1); }
    bool isLoaded() const { return m_loaded; }
    QString title() const;
    DialogOverlay *overlay() const { return m_overlay; }
    StorageStep *storageStep() const { return m_storage; }
    OptionsStep *optionsStep() const { return m_options; }
    FilterStep *filterStep() const { return m_filter; }
    ScheduleStep *scheduleStep() const { return m_schedule; }

    void next();
    void previous();
    void goToStep(int step);

    // The actions of the button row. Each shows what stopped it and changes nothing then.
    QCoro::Task<std::optional<qint64>> save();
    QCoro::Task<> saveToJobs();
    QCoro::Task<> run();
    void dryRun();
    void cancel();
    // A click beside the editor or Escape: closes it at once when nothing was changed since it
    // opened, else asks first.
    QCoro::Task<> dismiss();
    // What the editor holds now counts as unchanged (a caller that filled in a place).
    void takeAsUnchanged();
    bool hasChanges() const;
    // A question about throwing changes away is open (or not yet answered).
    bool isAsking() const { return m_asking; }

Q_SIGNALS:
    // The saved job (and its children) are stored.
    void saved(qint64 jobId);
    // A saved job was read into the editor.
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> load(Job job);
    // Schedule times typed while the schedule is off would be stored unscheduled: true when the
    // user wants that (or there are none), false to go back.
    QCoro::Task<bool> confirmUnscheduledTimes();
    QCoro::Task<std::optional<qint64>> storeJob();
    QCoro::Task<> askNameAndSave(QString name);
    QCoro::Task<> checkNameAndSave(QPointer<DialogOverlay> nameDialog, QString chosen);
    void initializeNewJob();
    void rebuild();
    void showError(const QString &message);
    // The options record, or a message and nothing when a number field holds no whole number.
    std::optional<QString> buildConfigJson();
    void closeEditor();

    Arguments m_arguments;
    JobDraft m_draft;
    int m_currentStep = 1;
    int m_stepCount = 4;
    std::array<bool, 4> m_visited{true, false, false, false};
    bool m_loaded = false;
    bool m_busy = false;
    bool m_asking = false;
    QString m_unchanged;
    ScheduleFields::Texts m_loadedSchedule;
    QPointer<DialogOverlay> m_overlay;
    // The same overlay as a plain object: the event filter compares with it also while the
    // overlay is being destroyed, when it is no longer a DialogOverlay.
    QPointer<QObject> m_overlayObject;

    QLabel *m_title = nullptr;
    std::array<StepIndicator *, 4> m_indicators{};
    QWidget *m_fourthDivider = nullptr;
    QStackedWidget *m_pages = nullptr;
    std::array<QScrollArea *, 4> m_scrolls{};
    StorageStep *m_storage = nullptr;
    OptionsStep *m_options = nullptr;
    FilterStep *m_filter = nullptr;
    ScheduleStep *m_schedule = nullptr;
    QPushButton *m_saveToJobs = nullptr;
    QPushButton *m_dryRun = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_run = nullptr;
};
