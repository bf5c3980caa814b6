/*
 * Opens the job editor in its different modes, fills it through its widgets or directly through
 * its draft, and checks what is saved, refused, previewed, drawn or run. The window and the rclone
 * server live for the whole class, while the database is reset before each case and dialogs are
 * closed after it. A helper waits for the editor to load, another fills a complete copy job, and a
 * third turns the outcome of Save into a row id or 0. Stored rows are then read back from the
 * database and compared with what was entered.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/db/db_statement.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_runner.h"
#include "core/server/connection_controller.h"
#include "gui/jobs/filter_step.h"
#include "gui/jobs/job_editor_dialog.h"
#include "gui/jobs/job_entry_points.h"
#include "gui/jobs/options_step.h"
#include "gui/jobs/schedule_fields_form.h"
#include "gui/jobs/schedule_preview.h"
#include "gui/jobs/schedule_step.h"
#include "gui/jobs/scheduling_dialog.h"
#include "gui/jobs/step_indicator.h"
#include "gui/jobs/storage_step.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "support/await_task.h"
#include "support/gui/job_screens_fixture.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTreeWidget>

using nimbara::test::awaitTask;
using nimbara::test::JobScreensFixture;
using nimbara::test::RcloneServer;

namespace {

// Waits for the query to finish, so the cases can compare row counts before and after an action in
// plain sequence.
QList<Job> allJobs() {
    return awaitTask(Job::getAll());
}

} // namespace

// The job editor as the program opens it: its steps, what Save stores, what it refuses, and a
// one-time run on a real rclone.
class TestJobEditor : public QObject {
    Q_OBJECT

    JobScreensFixture m_fixture;
    // Both references are bound during construction, so m_fixture has to stay declared above them.
    RcloneServer &m_server = m_fixture.server();
    QWidget &m_window = *m_fixture.window();

    JobEditorDialog *open(JobDialogMode mode, JobDialogType type,
                          std::optional<Job> job = std::nullopt) {
        auto *editor = openJobEditor(&m_window, mode, type, std::move(job));
        // A load that takes longer than ten seconds is only logged and the editor is returned all
        // the same. A null result therefore means that no editor was opened.
        if (editor && !QTest::qWaitFor([editor] { return editor->isLoaded(); }, 10000))
            qWarning("the editor did not load its job");
        return editor;
    }

    // A copy job from src:from to dst:one with a second destination dst:two, a checked rule of
    // its own and a schedule.
    JobEditorDialog *fillCopyJob(const QString &name) {
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        StorageStep *storage = editor->storageStep();
        // Written straight into the draft, so the name does not pass through the input rule of the
        // name field.
        editor->draft().name = name;
        storage->applyPickedSource(QStringLiteral("src"), QStringLiteral("from"));
        storage->applyPickedDestination(QStringLiteral("dst"), QStringLiteral("one"));
        // The order matters to callers: saveThenEditKeepsRowsLinked expects the first child row to
        // be "two" and the second "three".
        storage->addExtraDestination(QStringLiteral("dst"), QStringLiteral("two"));
        storage->addExtraDestination(QStringLiteral("dst"), QStringLiteral("three"));
        // The editor was opened for a sync job, so this click is what makes it a copy job.
        editor->findChild<QAbstractButton *>(QStringLiteral("jobTypeCopy"))->click();
        editor->goToStep(3);
        FilterStep *filters = editor->filterStep();
        // The spaces around the rule are deliberate. The saved options are expected to hold
        // "*.iso", so addRule has to trim them.
        filters->ruleField()->setText(QStringLiteral("  *.iso  "));
        filters->addRule();
        editor->goToStep(4);
        ScheduleStep *schedule = editor->scheduleStep();
        schedule->enableBox()->setChecked(true);
        // Typed key by key so that the field's input rule is applied. Minute 5 and hour 2 with the
        // other fields left empty mean 02:05 every day.
        QTest::keyClicks(schedule->fields()->field(ScheduleFields::Field::minute),
                         QStringLiteral("5"));
        QTest::keyClicks(schedule->fields()->field(ScheduleFields::Field::hour),
                         QStringLiteral("2"));
        return editor;
    }

    // Clicks Save and waits for its answer: the stored job's id, or 0 when the editor showed a
    // failure instead (logged, so that a refused save is told from a slow one).
    qint64 clickSave(JobEditorDialog *editor) {
        // The spy has to exist before the click, or an early answer would be missed.
        QSignalSpy saved(editor, &JobEditorDialog::saved);
        editor->findChild<QPushButton *>(QStringLiteral("jobSave"))->click();
        // The editor may be deleted once its save has succeeded, and the wait below still asks
        // about it afterwards.
        QPointer<JobEditorDialog> alive(editor);
        // A failure shows as an overlay on top that does not contain the editor. The liveness test
        // comes first: after a successful save the editor may be gone, and whatever is on top then
        // must not count as a failure or be compared with a dead pointer.
        const auto failureShown = [&] {
            const DialogOverlay *top = DialogOverlay::topmost();
            return alive && top && !top->isAncestorOf(editor);
        };
        // Ends on whichever comes first, the saved signal or a message, so a refused save does not
        // use up the two minutes.
        const bool answered =
            QTest::qWaitFor([&] { return !saved.isEmpty() || failureShown(); }, 120000);
        if (saved.isEmpty()) {
            // "shown" is followed by the label texts of the message. "no answer" stands alone,
            // since there may be no overlay to read from after a timeout.
            QStringList texts{answered ? QStringLiteral("shown") : QStringLiteral("no answer")};
            if (answered)
                for (const QLabel *label : DialogOverlay::topmost()->findChildren<QLabel *>())
                    texts.append(label->text());
            qWarning("the save was not stored: %s", qPrintable(texts.join(QStringLiteral(" / "))));
            return 0;
        }
        // First argument of the first saved signal: the id of the stored parent job.
        return saved.at(0).at(0).toLongLong();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.start(QSize(1280, 900))); }

    void cleanupTestCase() { m_fixture.stop(); }

    // Runs before every case and every data row. That is what lets a case drop the job table or
    // store jobs without affecting the next one.
    void init() { QVERIFY(JobScreensFixture::resetDatabase()); }

    void cleanup() { QVERIFY(JobScreensFixture::closeDialogs()); }

    // The one-time editor has no schedule, hence three steps where a stored job has four.
    void stepsFollowTheMode_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("title");
        QTest::newRow("add") << int(JobDialogMode::add) << 4 << "Add Job";
        QTest::newRow("one-time copy") << int(JobDialogMode::oneTime) << 3 << "Copy";
    }

    void stepsFollowTheMode() {
        QFETCH(int, mode);
        QFETCH(int, steps);
        QFETCH(QString, title);
        JobEditorDialog *editor = open(JobDialogMode(mode), JobDialogType::copy);
        QVERIFY(editor);
        QCOMPARE(editor->stepCount(), steps);
        QCOMPARE(editor->title(), title);
        QVERIFY(editor->draft().name.startsWith(QStringLiteral("Job_")));
        auto *fourth = editor->findChild<StepIndicator *>(QStringLiteral("stepIndicator4"));
        // The fourth indicator exists in both modes and is merely hidden in the shorter one, so
        // looking it up gives a widget either way.
        QCOMPARE(fourth->isVisibleTo(editor), steps == 4);
        const bool oneTime = JobDialogMode(mode) == JobDialogMode::oneTime;
        QCOMPARE(
            editor->findChild<QPushButton *>(QStringLiteral("jobSaveToJobs"))->isVisibleTo(editor),
            oneTime);
        // The name field has to be visible exactly when the editor is not a one-time one: visible
        // in add mode gives true != false, hidden in one-time mode gives false != true, and both
        // pass.
        QVERIFY(editor->storageStep()->nameField()->isVisibleTo(editor) != oneTime);

        // From step 2, Next marks steps 2 and 3; a label jumps anywhere.
        editor->goToStep(2);
        editor->next();
        QCOMPARE(editor->currentStep(), 3);
        QVERIFY(editor->isVisited(2) && editor->isVisited(3));
        // On the last step, Next gives way to the button that finishes the editor: Run for a
        // one-time job, Save for a stored one.
        editor->goToStep(steps);
        const auto *finish = editor->findChild<QPushButton *>(oneTime ? QStringLiteral("jobRun")
                                                                      : QStringLiteral("jobSave"));
        QVERIFY(finish->isVisibleTo(editor));
        QVERIFY(!editor->findChild<QPushButton *>(QStringLiteral("jobNext"))->isVisibleTo(editor));
        editor->previous();
        // One step back from the last: 3 of 4 when adding a job, 2 of 3 in a one-time editor.
        QCOMPARE(editor->currentStep(), steps - 1);

        // A one-time editor's title follows the job type at once.
        if (oneTime) {
            editor->goToStep(1);
            editor->findChild<QAbstractButton *>(QStringLiteral("jobTypeSync"))->click();
            QCOMPARE(editor->title(), QStringLiteral("Sync"));
        }
    }

    void nameFieldDropsWhatIsNotAllowed() {
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        QLineEdit *name = editor->storageStep()->nameField();
        // A new job comes with a generated name starting with "Job_", which would otherwise stand
        // in front of the typed text.
        name->clear();
        QTest::keyClicks(name, QStringLiteral("my.job (1)/x"));
        // The dot and the slash are dropped one by one as they are typed, while letters, digits,
        // spaces and parentheses stay. The draft has to follow the filtered text, not the keys
        // pressed.
        QCOMPARE(name->text(), QStringLiteral("myjob (1)x"));
        QCOMPARE(editor->draft().name, QStringLiteral("myjob (1)x"));
    }

    // A new copy job with two extra destinations, a rule and a schedule, stored as a parent and
    // two linked children carrying one options record; edited and saved again, the children are
    // new rows and the run history of a kept destination follows it.
    void saveThenEditKeepsRowsLinked() {
        JobEditorDialog *editor = fillCopyJob(QStringLiteral("Photos backup"));
        const qint64 id = clickSave(editor);
        QVERIFY(id > 0);
        QList<Job> jobs = allJobs();
        // One row for the job with its main destination and one for each of the two extra
        // destinations.
        QCOMPARE(jobs.size(), 3);
        const Job parent = awaitTask(Job::get(id));
        QCOMPARE(parent.title.valueOr(QString()), QStringLiteral("Photos backup"));
        QCOMPARE(parent.type.valueOr(0), qint64(9));
        QCOMPARE(parent.isChildJob.valueOr(QString()), QStringLiteral("false"));
        QCOMPARE(parent.connectionName.valueOr(QString()), QStringLiteral("test"));
        // Keeps the order in which the rows are read. The checks below pair the first id with
        // "two" and the second with "three", so they rely on children being returned in the order
        // they were added.
        const QList<qint64> childIds = [&] {
            QList<qint64> ids;
            for (const Job &job : jobs)
                if (job.id.valueOr(0) != id)
                    ids.append(job.id.valueOr(0));
            return ids;
        }();
        // The parent lists its children as a bracketed text without spaces: ids 2 and 3 give
        // "[2,3]".
        QCOMPARE(parent.anotherAddTargetList.valueOr(QString()),
                 QStringLiteral("[%1,%2]").arg(childIds.at(0)).arg(childIds.at(1)));
        const QStringList childPaths{QStringLiteral("two"), QStringLiteral("three")};
        for (int i = 0; i < 2; ++i) {
            const Job child = awaitTask(Job::get(childIds.at(i)));
            QCOMPARE(child.isChildJob.valueOr(QString()), QStringLiteral("true"));
            QCOMPARE(child.parentId.valueOr(QString()), QString::number(id));
            QCOMPARE(child.dstRemote.valueOr(QString()), QStringLiteral("dst"));
            QCOMPARE(child.dstPath.valueOr(QString()), childPaths.at(i));
            // The children carry the parent's options text unchanged, so even there the options
            // name "one" as the target. A child's own destination is in its dstPath column.
            QCOMPARE(child.configJson.valueOr(QString()), parent.configJson.valueOr(QString()));
        }

        // Rebuilds the whole options record from the defaults plus what fillCopyJob entered. Any
        // other option the editor changed on the way would make the texts differ.
        JobOptions expected = JobOptions::newJob();
        expected.source = QStringLiteral("src");
        expected.sourcePath = QStringLiteral("from");
        expected.target = QStringLiteral("dst");
        expected.targetPath = QStringLiteral("one");
        // Only the rule added by hand is stored here. The enabled list below holds the ten rules
        // that are on by default and then this one, in that order, because the comparison is made
        // on the JSON text.
        expected.excludeRules = {QStringLiteral("*.iso")};
        expected.excludeRulesEnabled = {
            QStringLiteral("*.gdoc"),    QStringLiteral("*.gdraw"),   QStringLiteral("*.gjam"),
            QStringLiteral("*.gform"),   QStringLiteral("*.gscript"), QStringLiteral("*.gsheet"),
            QStringLiteral("*.gslides"), QStringLiteral("*.gtable"),  QStringLiteral("*.boxnote"),
            QStringLiteral("*.webdoc"),  QStringLiteral("*.iso")};
        expected.enableScheduling = true;
        expected.minutes = QStringLiteral("5");
        expected.hours = QStringLiteral("2");
        QCOMPARE(parent.configJson.valueOr(QString()), expected.toJsonText());

        // A run recorded under the second destination follows it to its new row.
        History run;
        // Belongs to the child for "three", the destination that stays when "two" is removed
        // below.
        run.jobId = childIds.at(1);
        run.status = QStringLiteral("completed");
        run.startTime = QStringLiteral("2026-01-01T00:00:00.000");
        awaitTask(History::insert(run));

        // An edit keeps the day the job was made.
        const QString madeAt = QStringLiteral("2025-03-04 05:06:07");
        // Without a WHERE clause this dates all three rows, the parent and both children.
        awaitTask(AppDatabase::instance()->run([madeAt](QSqlDatabase &c) {
            DbStatement::exec(c, QStringLiteral("UPDATE job SET created = ?"), {madeAt});
        }));
        // The job is read again after the update, so the editor starts from the changed creation
        // date.
        JobEditorDialog *edit =
            open(JobDialogMode::edit, JobDialogType::copy, awaitTask(Job::get(id)));
        QCOMPARE(edit->draft().extraDestinations.size(), 2);
        QCOMPARE(edit->draft().extraDestinations.at(0).path, QStringLiteral("two"));
        // Each extra destination remembers the row it was loaded from, here the one the recorded
        // run belongs to.
        QCOMPARE(edit->draft().extraDestinations.at(1).jobId, std::optional(childIds.at(1)));
        QVERIFY(edit->draft().filters.enabledRules().contains(QStringLiteral("*.iso")));
        // The stored schedule fills the preview on opening, without Simulate being pressed.
        QCOMPARE(edit->scheduleStep()->preview()->runTimes().isEmpty(), false);
        QCOMPARE(edit->storageStep()->extraRows().size(), 2);
        // Index 0 is "two", so "three" is the one that remains.
        edit->storageStep()->removeExtraDestination(0);
        edit->draft().name = QStringLiteral("Photos backup 2");
        const qint64 again = clickSave(edit);
        // Saving an edit keeps the parent's row and its id, unlike the children, which are written
        // anew.
        QCOMPARE(again, id);
        jobs = allJobs();
        QCOMPARE(jobs.size(), 2);
        const Job reread = awaitTask(Job::get(id));
        QCOMPARE(reread.title.valueOr(QString()), QStringLiteral("Photos backup 2"));
        QCOMPARE(reread.created.valueOr(QString()), madeAt);
        // The creation date survives the edit, while the date of the last update must have moved
        // on from the value set above.
        QVERIFY(reread.lastUpdated.valueOr(QString()) != madeAt);
        qint64 newChild = 0;
        for (const Job &job : jobs)
            if (job.id.valueOr(0) != id)
                newChild = job.id.valueOr(0);
        // The kept destination has a new id, so the parent's list has to name that one and no
        // longer either of the old ids.
        QVERIFY(!childIds.contains(newChild));
        QCOMPARE(reread.anotherAddTargetList.valueOr(QString()),
                 QStringLiteral("[%1]").arg(newChild));
        QCOMPARE(awaitTask(Job::get(newChild)).dstPath.valueOr(QString()), QStringLiteral("three"));
        // The run was recorded under the old child id; finding it under the new one shows that the
        // save moved it over.
        QCOMPARE(awaitTask(History::getHistoryOfJob(newChild)).size(), 1);
    }

    // What Save refuses: a message, and nothing stored.
    void refusedSaves_data() {
        // "what" picks the branch that spoils the draft, "message" is a part of the text the
        // refusal has to contain.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("message");
        QTest::newRow("all schedule fields empty") << "schedule-empty"
                                                   << "Please enter valid values for scheduling.";
        QTest::newRow("range 5-1") << "range"
                                   << "starts above its end";
        QTest::newRow("size 10M") << "size"
                                  << "whole number of megabytes";
        QTest::newRow("age not rclone's") << "age"
                                          << "age limit is not valid";
        QTest::newRow("transfers not a number") << "transfers"
                                                << "whole number";
        QTest::newRow("empty name") << "name"
                                    << "Job name cannot be empty";
        QTest::newRow("name taken") << "taken"
                                    << "Job name already exists";
    }

    void refusedSaves() {
        QFETCH(QString, what);
        QFETCH(QString, message);
        // Stored before the rows are counted, so that the count compared at the end already
        // includes it.
        if (what == QLatin1String("taken")) {
            Job other;
            other.title = QStringLiteral("Taken");
            other.type = 9;
            awaitTask(Job::insert(other));
        }
        const int before = int(allJobs().size());
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        JobDraft &draft = editor->draft();
        ScheduleStep *schedule = editor->scheduleStep();
        if (what == QLatin1String("schedule-empty")) {
            // The switch is on but no field is filled, so there is no time at which the job could
            // run.
            schedule->enableBox()->setChecked(true);
        } else if (what == QLatin1String("range")) {
            schedule->enableBox()->setChecked(true);
            // The field's input rule refuses it as typed; a stored record can still hold it.
            draft.options.minutes = QStringLiteral("5-1");
            // Carries the value from the draft into the form, as opening a stored job with such a
            // range would.
            schedule->refresh();
        } else if (what == QLatin1String("size")) {
            // Limits are switched on along with their bad values, so that the values are in use
            // when Save checks them. "10M" fails because of its unit: the field takes a bare
            // number of megabytes.
            draft.options.maxSizeEnabled = true;
            draft.options.maxSize = QStringLiteral("10M");
        } else if (what == QLatin1String("age")) {
            draft.options.maxAgeEnabled = true;
            draft.options.maxAge = QStringLiteral("3 weeks");
        } else if (what == QLatin1String("transfers")) {
            // The number of transfers is kept as typed text beside the options, so a word can get
            // as far as Save.
            draft.transfersText = QStringLiteral("four");
        } else if (what == QLatin1String("name")) {
            draft.name.clear();
        } else if (what == QLatin1String("taken")) {
            draft.name = QStringLiteral("Taken");
        }
        editor->goToStep(4);
        editor->findChild<QPushButton *>(QStringLiteral("jobSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog")).contains(message),
            10000);
        // The message is closed first, so the last check can tell that the editor itself is still
        // open underneath it.
        if (DialogOverlay *top = DialogOverlay::topmost())
            top->close();
        // The check runs after the refusal was shown, so a save that stored something in spite of
        // its message would be noticed here.
        QCOMPARE(int(allJobs().size()), before);
        QVERIFY(DialogOverlay::topmost() && DialogOverlay::topmost()->isAncestorOf(editor));
    }

    // A name check the database could not answer says why, and is not taken for a used name.
    void failedNameCheckSaysWhy() {
        // With the table gone, the query for used names fails. The message must pass on the
        // database's own error and must not read the failure as a name that is taken.
        awaitTask(AppDatabase::instance()->run(
            [](QSqlDatabase &c) { DbStatement::exec(c, QStringLiteral("DROP TABLE job")); }));
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        editor->goToStep(4);
        editor->findChild<QPushButton *>(QStringLiteral("jobSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog"))
                                     .contains(QStringLiteral("no such table: job")),
                                 10000);
        QVERIFY(!JobScreensFixture::topDialogText().contains(QStringLiteral("already exists")));
    }

    void scheduleInputRuleKeepsTheLastGoodText() {
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        QLineEdit *minute = editor->scheduleStep()->fields()->field(ScheduleFields::Field::minute);
        // The refused key leaves the text as it was and typing goes on: "1", then "a" is dropped,
        // then "," and "2" give "1,2".
        QTest::keyClicks(minute, QStringLiteral("1a,2"));
        QCOMPARE(minute->text(), QStringLiteral("1,2"));
        minute->clear();
        // Minutes end at 59, so after "6" the "1" is refused and "6" stays.
        QTest::keyClicks(minute, QStringLiteral("61"));
        QCOMPARE(minute->text(), QStringLiteral("6"));
    }

    void simulateFillsThePreview() {
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        ScheduleStep *step = editor->scheduleStep();
        // Simulate stays disabled until scheduling is switched on.
        QVERIFY(!step->simulateButton()->isEnabled());
        step->enableBox()->setChecked(true);
        QTest::keyClicks(step->fields()->field(ScheduleFields::Field::month), QStringLiteral("6"));
        QTest::keyClicks(step->fields()->field(ScheduleFields::Field::minute), QStringLiteral("0"));
        QTest::keyClicks(step->fields()->field(ScheduleFields::Field::hour), QStringLiteral("3"));
        step->simulate();
        SchedulePreview *preview = step->preview();
        // The fields mean 03:00 on every day in June. June has 30 days and the preview covers
        // three of them, which gives the 90 runs checked below. The first month is the one
        // selected.
        QCOMPARE(preview->months().size(), 3);
        QCOMPARE(preview->tabLabels().first().size(), 7); // yyyy-MM: three Junes
        QCOMPARE(preview->runTimes().size(), 90);
        QCOMPARE(preview->selectedMonth(), preview->months().first());
        QVERIFY(preview->runTimes().first().date().month() == 6);

        // Emptied and simulated again: the refusal, and nothing left of the last result.
        for (const auto which : {ScheduleFields::Field::minute, ScheduleFields::Field::hour,
                                 ScheduleFields::Field::month})
            step->fields()->field(which)->clear();
        step->simulate();
        // Checked right after the call: the old runs have to be gone by the time simulate returns,
        // while the message may take a moment to appear.
        QVERIFY(preview->runTimes().isEmpty());
        QTRY_VERIFY(JobScreensFixture::topDialogText().contains(
            QStringLiteral("Please enter valid values for scheduling")));
    }

    // A field still being typed: Simulate and Save both say what is wrong with it, in the same
    // words, and nothing is stored.
    void unfinishedFieldIsNamed_data() {
        // Each typed text is the beginning of something valid, such as "5-" of "5-10". The input
        // rule has to let it through, and only the later check can call it incomplete.
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("label");
        QTest::newRow("minute range") << int(ScheduleFields::Field::minute) << "5-"
                                      << "Minute";
        QTest::newRow("hour list") << int(ScheduleFields::Field::hour) << "1,"
                                   << "Hour";
        QTest::newRow("month step") << int(ScheduleFields::Field::month) << "1-6/"
                                    << "Month";
    }

    void unfinishedFieldIsNamed() {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, label);
        const int before = int(allJobs().size());
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        editor->goToStep(4);
        ScheduleStep *step = editor->scheduleStep();
        step->enableBox()->setChecked(true);
        QLineEdit *edit = step->fields()->field(ScheduleFields::Field(field));
        QTest::keyClicks(edit, typed);
        // Makes sure the field kept the text as typed; otherwise the message would be about
        // something else.
        QCOMPARE(edit->text(), typed);
        // For the first row this is: Minute: "5-" is unfinished.
        const QString expected = QStringLiteral("%1: \"%2\" is unfinished").arg(label, typed);
        step->simulate();
        QTRY_VERIFY_WITH_TIMEOUT(
            JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog")).contains(expected),
            10000);
        QVERIFY(step->preview()->runTimes().isEmpty());
        // Closed before Save is pressed, so the next match must come from a new message and not
        // from the one Simulate left.
        DialogOverlay::topmost()->close();
        editor->findChild<QPushButton *>(QStringLiteral("jobSave"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(
            JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog")).contains(expected),
            10000);
        DialogOverlay::topmost()->close();
        // Neither Simulate nor the refused Save may have added a row.
        QCOMPARE(int(allJobs().size()), before);
    }

    // Typed work is not lost to a stray click: beside the editor, a click closes it at once only
    // while nothing was changed, else asks; going back keeps what was typed.
    void clickBesideAsksWhenChanged() {
        JobEditorDialog *untouched = open(JobDialogMode::add, JobDialogType::sync);
        // Held through a QPointer because the overlay may be deleted once it closes; the wait
        // below accepts either a deleted or a finished one.
        QPointer<DialogOverlay> first = untouched->overlay();
        // The point (3, 3) is in the corner of the overlay, beside the dialog it holds.
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(!first || first->isFinished());

        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        QPointer<DialogOverlay> overlay = editor->overlay();
        // A change made in the draft alone, without touching a widget, already counts as unsaved
        // work.
        editor->draft().name = QStringLiteral("Typed name");
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        QTRY_VERIFY(JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog"))
                        .contains(QStringLiteral("changes that are not saved")));
        QVERIFY(overlay && !overlay->isFinished());
        // Go back: the editor stays with what was typed.
        QAbstractButton *back = nullptr;
        // The question's buttons are found by their captions, so a changed wording has to be
        // changed here too.
        for (QAbstractButton *button : DialogOverlay::topmost()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Go back"))
                back = button;
        QVERIFY(back);
        back->click();
        // Waits for both, the question being gone from the screen and the editor having taken in
        // the answer, before the editor is clicked beside again.
        QTRY_VERIFY(DialogOverlay::topmost() == overlay && !editor->isAsking());
        QCOMPARE(editor->draft().name, QStringLiteral("Typed name"));
        // Asked again, Discard Changes closes.
        QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(3, 3));
        // Something other than the editor's own overlay is on top, which means the question is up
        // again.
        QTRY_VERIFY(DialogOverlay::topmost() != overlay);
        QAbstractButton *discard = nullptr;
        for (QAbstractButton *button : DialogOverlay::topmost()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Discard Changes"))
                discard = button;
        QVERIFY(discard);
        discard->click();
        QTRY_VERIFY(!overlay || overlay->isFinished());
    }

    // Schedule times typed with the schedule off: Save says so; going back stores nothing, and
    // saving as it is keeps the times unscheduled.
    void scheduleTimesWithoutTheSwitch() {
        JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
        editor->draft().name = QStringLiteral("Unticked");
        editor->storageStep()->applyPickedSource(QStringLiteral("src"), QStringLiteral("from"));
        editor->storageStep()->applyPickedDestination(QStringLiteral("dst"), QStringLiteral("to"));
        editor->goToStep(4);
        ScheduleStep *step = editor->scheduleStep();
        QVERIFY(!step->enableBox()->isChecked());
        // The fields take input even while scheduling is off, which is how times can be left
        // behind unused.
        QTest::keyClicks(step->fields()->field(ScheduleFields::Field::minute), QStringLiteral("5"));
        const int before = int(allJobs().size());
        editor->findChild<QPushButton *>(QStringLiteral("jobSave"))->click();
        QTRY_VERIFY(JobScreensFixture::topDialogText(QStringLiteral("jobEditorDialog"))
                        .contains(QStringLiteral("scheduling is not switched on")));
        QVERIFY(JobScreensFixture::topDialogText().contains(QStringLiteral("\"Unscheduled\"")));
        // Searched only within the topmost overlay, the question, so the editor's own Save button
        // underneath is not picked by mistake.
        QAbstractButton *save = nullptr;
        for (QAbstractButton *button : DialogOverlay::topmost()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Save"))
                save = button;
        QVERIFY(save);
        // Nothing is stored by the first click, which only raised the question. The spy therefore
        // watches the confirmed save.
        QSignalSpy saved(editor, &JobEditorDialog::saved);
        save->click();
        QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 60000);
        QCOMPARE(int(allJobs().size()), before + 1);
        const Job job = awaitTask(Job::get(saved.at(0).at(0).toLongLong()));
        const JobOptions options = JobOptions::fromJsonText(job.configJson.valueOr(QString()));
        // The typed minute is kept in the stored options although the schedule is off, so it is
        // there when the job is edited later.
        QVERIFY(!options.enableScheduling);
        QCOMPARE(options.minutes, QStringLiteral("5"));
    }

    // Run in one-time mode copies on the server and records nothing as a saved job.
    void oneTimeRunCopies() {
        RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/run/a.txt"), "alpha");
        RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/run/skip.tmp"), "skip");
        JobEditorDialog *editor = open(JobDialogMode::oneTime, JobDialogType::copy);
        editor->storageStep()->applyPickedSource(QStringLiteral("src"), QStringLiteral("run"));
        editor->storageStep()->applyPickedDestination(QStringLiteral("dst"),
                                                      QStringLiteral("copied"));
        // Added directly to the draft's filters; it is what keeps skip.tmp out of the copy.
        editor->draft().filters.addCustomRule(QStringLiteral("*.tmp"));
        editor->goToStep(3);
        QPointer<JobEditorDialog> alive(editor);
        // The runner is shared by the whole program, so the spy starts before Run is clicked and
        // sees the end of this run however quickly it comes.
        QSignalSpy finished(JobRunner::instance(), &JobRunner::runFinished);
        editor->findChild<QPushButton *>(QStringLiteral("jobRun"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_server.dstDir() + QStringLiteral("/copied/a.txt")),
                                 30000);
        QVERIFY(!QFile::exists(m_server.dstDir() + QStringLiteral("/copied/skip.tmp")));
        // The one-time editor goes away by itself after Run, without anyone closing it.
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 15000);
        // The run has written all it writes before the next case's database.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        // The third argument of the signal is the status of the run.
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("completed"));
        // A one-time run leaves no row behind in the job table.
        QVERIFY(allJobs().isEmpty());
    }

    // Every step and the schedule dialog drawn in both themes, kept beside the end-to-end shots.
    void screensInBothThemes() {
        // The build folder comes in as a string literal from a macro and is joined with the rest
        // at compile time.
        QDir shots(QStringLiteral(QT_TESTCASE_BUILDDIR "/e2e-shots"));
        QVERIFY(shots.mkpath(QStringLiteral(".")));
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            // The theme is shared by all windows. Only the mode changes here; the accent is passed
            // back as it was.
            Theme::instance()->apply(mode, Theme::instance()->accent());
            const QString suffix =
                mode == ThemeMode::light ? QStringLiteral("light") : QStringLiteral("dark");
            JobEditorDialog *editor = open(JobDialogMode::add, JobDialogType::sync);
            editor->storageStep()->applyPickedSource(QStringLiteral("src"), QStringLiteral("in"));
            editor->storageStep()->applyPickedDestination(QStringLiteral("dst"),
                                                          QStringLiteral("out"));
            editor->storageStep()->addExtraDestination(QStringLiteral("dst"),
                                                       QStringLiteral("second"));
            editor->scheduleStep()->enableBox()->setChecked(true);
            QTest::keyClicks(editor->scheduleStep()->fields()->field(ScheduleFields::Field::minute),
                             QStringLiteral("30"));
            QTest::keyClicks(editor->scheduleStep()->fields()->field(ScheduleFields::Field::hour),
                             QStringLiteral("8"));
            editor->scheduleStep()->simulate();
            for (int step = 1; step <= 4; ++step) {
                editor->goToStep(step);
                // Handles the events waiting at this point, so that the new step is laid out
                // before the window is drawn.
                QTest::qWait(0);
                const QImage image = m_window.grab().toImage();
                QVERIFY(!image.isNull());
                QVERIFY(image.save(shots.filePath(
                    QStringLiteral("jobs-editor-step%1-%2.png").arg(step).arg(suffix))));
            }
            // Closes the filled editor without asking about unsaved changes, unlike a click beside
            // it. The wait makes sure that the next dialog is drawn alone.
            editor->cancel();
            QTRY_VERIFY(!DialogOverlay::topmost());
            ScheduleFields::Texts texts;
            texts.minutes = QStringLiteral("30");
            texts.hours = QStringLiteral("8");
            // Weekdays 1 to 5 at 08:30, a schedule with more than the time fields set.
            texts.daysOfWeek = QStringLiteral("1-5");
            DialogOverlay *overlay = SchedulingDialog::show(&m_window, texts);
            QVERIFY(overlay);
            QTest::qWait(0);
            QVERIFY(m_window.grab().toImage().save(
                shots.filePath(QStringLiteral("jobs-schedule-dialog-%1.png").arg(suffix))));
            overlay->close();
            QTRY_VERIFY(!DialogOverlay::topmost());
        }
        // Puts the light theme back for the cases that run after this one.
        Theme::instance()->apply(ThemeMode::light, Theme::instance()->accent());
    }

    void schedulingDialogShowsASavedSchedule() {
        ScheduleFields::Texts texts;
        texts.minutes = QStringLiteral("30");
        texts.hours = QStringLiteral("8");
        texts.daysOfWeek = QStringLiteral("1");
        // With no field filled there is no schedule to show, so show returns null and opens
        // nothing.
        QVERIFY(!SchedulingDialog::show(&m_window, ScheduleFields::Texts()));
        DialogOverlay *overlay = SchedulingDialog::show(&m_window, texts);
        QVERIFY(overlay);
        auto *content = overlay->findChild<SchedulingDialog *>();
        QVERIFY(content);
        // Also keeps the loop below from passing without having checked a single time.
        QVERIFY(content->preview()->runTimes().size() >= 10);
        for (const QDateTime &time : content->preview()->runTimes()) {
            // Day 1 is Monday both in the schedule's field and in Qt's dayOfWeek, so the two can
            // be compared directly.
            QCOMPARE(time.date().dayOfWeek(), 1);
            QCOMPARE(time.time(), QTime(8, 30));
        }
    }
};

NIMBARA_TEST_GUI_MAIN(TestJobEditor)
#include "test_job_editor.moc"
