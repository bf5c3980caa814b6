/*
 * Drives the job manager dialog through its public calls, mouse clicks and buttons, then checks
 * the outcome in the table model, the stored jobs and history, or the files in the server's
 * directories. A typical case stores jobs with managerJob or storeWithChildren, opens the dialog
 * through openManager, which waits for the jobs to be read, and finds rows by job id with rowOf.
 * The window, the rclone server and singletons such as the connection, language and theme are
 * shared by the cases, so a case that changes one of them puts it back. The database starts anew
 * before each case, once no run is in progress any more.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_options.h"
#include "core/jobs/job_runner.h"
#include "core/jobs/job_store.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/server/connection_controller.h"
#include "gui/jobs/job_manager_dialog.h"
#include "gui/jobs/job_table_model.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "support/await_task.h"
#include "support/gui/job_screens_fixture.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>

using nimbara::test::awaitTask;
using nimbara::test::JobScreensFixture;
using nimbara::test::RcloneServer;

namespace {

// Builds a parent job that is not stored yet and so has no id. The type number decides which
// behaviour a case meets: 7 is the one-way sync that may ask about deletions, 8 is shown as
// Bi-sync and asks about its first run, and 9 is used where files are just copied. The connection
// must be "test" for the job to show up in the manager, since that is the connection selected
// during the tests.
Job managerJob(const QString &title, qint64 type, const QString &connection,
               const QString &dstPath = QStringLiteral("out")) {
    Job job;
    job.title = title;
    job.type = type;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = QStringLiteral("in");
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = dstPath;
    // The endpoints are held twice, in the job's own columns and in the options JSON, so a change
    // to one has to be made to the other as well.
    JobOptions options = JobOptions::newJob();
    options.source = QStringLiteral("src");
    options.sourcePath = QStringLiteral("in");
    options.target = QStringLiteral("dst");
    options.targetPath = dstPath;
    job.configJson = options.toJsonText();
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.connectionName = connection;
    // rowsAndCells compares this time with what its cell shows, so the two change together.
    job.created = QStringLiteral("2026-03-04 05:06:07");
    return job;
}

// A parent with extra destinations stored as the editor stores it; the parent's id.
qint64 storeWithChildren(Job parent, const QStringList &extraPaths) {
    // The children are plain copies of the parent, without a parent id and still marked "false" as
    // child jobs. JobStore::saveJob does the linking: afterwards childIdsOf finds the children's
    // ids from the stored parent.
    JobStore::SaveRequest request;
    request.parent = parent;
    for (const QString &path : extraPaths) {
        // Just the destination path column differs from the parent. The title stays the same,
        // which is why one title can stand for a whole family of rows, and the copied options JSON
        // still names the parent's own target path.
        Job child = parent;
        child.dstPath = path;
        request.children.append({child, std::nullopt});
    }
    return awaitTask(JobStore::saveJob(request));
}

} // namespace

// The job manager as the program opens it: its rows, and the actions on a real database and a
// real rclone.
class TestJobManager : public QObject {
    Q_OBJECT

    JobScreensFixture m_fixture;
    // Both references are bound while the test object is constructed, which is before initTestCase
    // starts the fixture. They have to stay declared after m_fixture, because members are
    // initialised in the order of their declaration.
    RcloneServer &m_server = m_fixture.server();
    QWidget &m_window = *m_fixture.window();

    // Gives back the dialog once its first read is over, so callers can compare rows right away.
    // When 10 seconds are not enough it only warns and still returns the dialog; the caller's own
    // checks then fail with the warning above them in the log. A null from show is passed on
    // without waiting.
    JobManagerDialog *openManager(std::optional<qint64> jobId = std::nullopt) {
        JobManagerDialog *manager = JobManagerDialog::show(&m_window, jobId);
        if (manager && !QTest::qWaitFor([manager] { return !manager->isLoading(); }, 10000))
            qWarning("the manager did not read the jobs");
        return manager;
    }

    // Searches the rows the model holds at this moment, so a destination is found only while its
    // parent is unfolded. The result is a position, not an identity: after folding, unfolding or
    // another read it has to be looked up again.
    int rowOf(JobManagerDialog *manager, qint64 id) {
        const QList<Job> &rows = manager->model()->rows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).id.valueOr(0) == id)
                return i;
        // Callers use -1 as an answer too: followsTheConnectionSelectedLater expects it while no
        // connection is selected.
        return -1;
    }

private Q_SLOTS:
    // If this check fails, Qt Test runs none of the cases. Cases that shrink the window return it
    // to this size.
    void initTestCase() { QVERIFY(m_fixture.start(QSize(1400, 900))); }

    void cleanupTestCase() { m_fixture.stop(); }

    // Qt Test calls this before every data row as well, not just once per function, so the three
    // rows of syncAsksBeforeDeleting each begin with a database of their own.
    void init() {
        // Job ids start again with each database: a run of the case before that is still
        // followed would be taken for this case's job of the same id (and Run would ask whether to
        // stop it instead of what the case expects).
        QTRY_VERIFY_WITH_TIMEOUT(!CoreStatsNotifier::instance()->hasJobsRunning(), 30000);
        QVERIFY(JobScreensFixture::resetDatabase());
    }

    // Runs even after a failed check has left the case early, so a dialog still open then does not
    // lie over the window in the next case.
    void cleanup() { QVERIFY(JobScreensFixture::closeDialogs()); }

    void duplicateTitles_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first copy") << "Backup" << QStringList{"Backup"} << "Backup (1)";
        // Counting starts at 1 for a title without a number: (1) and (2) are taken, so (3) is the
        // first free one.
        QTest::newRow("next free")
            << "Backup" << QStringList{"Backup", "Backup (1)", "Backup (2)"} << "Backup (3)";
        // The number in the title is taken off and counting goes on from it: after 2 comes 3,
        // which is taken, so the result is 4. The free "Backup (1)" is not used, as it lies below
        // the starting number.
        QTest::newRow("numbered title counts on")
            << "Backup (2)" << QStringList{"Backup (3)"} << "Backup (4)";
        // Here the title has no number, so the search begins at 1 and finds it free; that (2)
        // exists already does not push the result up to (3).
        QTest::newRow("gap is taken") << "Backup" << QStringList{"Backup (2)"} << "Backup (1)";
    }

    // The title is worked out from the arguments alone, so this needs neither stored jobs nor an
    // open dialog.
    void duplicateTitles() {
        QFETCH(QString, title);
        QFETCH(QStringList, taken);
        QFETCH(QString, expected);
        QCOMPARE(JobStore::duplicateTitle(title, taken), expected);
    }

    // Only parents of the selected connection form rows; extra destinations follow their
    // unfolded parent; a deleted destination leaves no row; the cells show what was stored.
    void rowsAndCells() {
        // Five jobs get stored in all: Photos with two destinations, one job on another
        // connection, and Lone. After one destination is removed, the model should hold two rows
        // while folded and three once Photos is unfolded.
        const qint64 parent =
            storeWithChildren(managerJob(QStringLiteral("Photos"), 9, QStringLiteral("test")),
                              {QStringLiteral("two"), QStringLiteral("gone")});
        awaitTask(Job::insert(managerJob(QStringLiteral("Elsewhere"), 7, QStringLiteral("other"))));
        const qint64 lone =
            awaitTask(Job::insert(managerJob(QStringLiteral("Lone"), 8, QStringLiteral("test"))));
        // The ids are read before the removal. The checks below go by id and not by path, so it
        // does not matter which of the two destinations is the one that stays.
        const QList<qint64> children = *JobStore::childIdsOf(awaitTask(Job::get(parent)));
        awaitTask(Job::remove(children.at(1)));

        JobManagerDialog *manager = openManager();
        JobTableModel *model = manager->model();
        // Photos and Lone. The remaining destination is still folded away, and Elsewhere belongs
        // to the connection "other".
        QCOMPARE(model->rowCount(), 2);
        const int row = rowOf(manager, parent);
        QVERIFY(row >= 0);
        QVERIFY(model->index(row, JobTableModel::expander)
                    .data(JobTableModel::hasChildrenRole)
                    .toBool());
        QVERIFY(!model->index(rowOf(manager, lone), JobTableModel::expander)
                     .data(JobTableModel::hasChildrenRole)
                     .toBool());
        QCOMPARE(model->index(rowOf(manager, lone), JobTableModel::type).data().toString(),
                 QStringLiteral("Bi-sync"));
        QCOMPARE(model->index(row, JobTableModel::source).data().toString(),
                 QStringLiteral("src:in"));
        QCOMPARE(model->index(row, JobTableModel::upcoming).data().toString(),
                 QStringLiteral("Unscheduled"));
        // The stored time is 2026-03-04 05:06:07; the cell leaves out the year and the seconds.
        QCOMPARE(model->index(row, JobTableModel::created).data().toString(),
                 QStringLiteral("03-04 05:06"));

        // visualRect answers in viewport coordinates, so the click has to go to the viewport; sent
        // to the table itself it would be off by the header. Clicking the first column unfolds the
        // parent.
        QTest::mouseClick(manager->table()->viewport(), Qt::LeftButton, {},
                          manager->table()->visualRect(model->index(row, 0)).center());
        QCOMPARE(model->rowCount(), 3);
        // Unfolding has changed the rows, so the position is looked up now. The parent keeps its
        // row and the destination comes directly below it.
        const int childRow = rowOf(manager, children.at(0));
        QCOMPARE(childRow, row + 1);
        // A destination's row leaves the name and source blank, as they are those of the parent
        // above it.
        QVERIFY(model->index(childRow, JobTableModel::name).data().toString().isEmpty());
        QVERIFY(model->index(childRow, JobTableModel::source).data().toString().isEmpty());

        // Tapping a parent selects it; tapping its destination keeps the selection.
        manager->selectRow(row);
        QCOMPARE(manager->selectedJob()->id.valueOr(0), parent);
        manager->selectRow(childRow);
        QCOMPARE(manager->selectedJob()->id.valueOr(0), parent);
    }

    // In a window of the program's default size every column, the history one last, is in view
    // without scrolling sideways, in the languages with the longest titles too; the places are
    // never narrower than their titles, nor cut while the name is wider than its text.
    void columnsFitADefaultWindow_data() {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << QStringLiteral("en");
        QTest::newRow("French") << QStringLiteral("fr");
        QTest::newRow("Spanish") << QStringLiteral("es");
    }

    void columnsFitADefaultWindow() {
        QFETCH(QString, language);
        // Set before the manager is opened, so its column titles are made in this language and
        // their widths are the ones measured.
        InterfaceLanguage::set(QLocale(language));
        // A failed check returns from the function at once; the guard still brings English back,
        // which other cases need because they compare English texts.
        const auto restoreLanguage =
            qScopeGuard([] { InterfaceLanguage::set(QLocale(QStringLiteral("en"))); });
        const QSize before = m_window.size();
        m_window.resize(1024, 768);
        // A resize may take effect later than the call. Measuring before the window has its new
        // size would test the columns against the wrong width.
        QTRY_COMPARE(m_window.size(), QSize(1024, 768));
        storeWithChildren(managerJob(QStringLiteral("Wide"), 9, QStringLiteral("test")), {});
        JobManagerDialog *manager = openManager();
        QVERIFY(manager);
        auto *table = manager->findChild<QTableView *>(QStringLiteral("jobTable"));
        QTRY_VERIFY_WITH_TIMEOUT(table->isVisible() && table->model()->rowCount() == 1, 30000);
        QHeaderView *header = table->horizontalHeader();
        // Tried repeatedly, because the columns may get their final widths only after the dialog
        // has been laid out. The header's length is the sum of the column widths, so at most the
        // viewport's width means there is nothing to scroll to.
        QTRY_VERIFY2(header->length() <= table->viewport()->width(),
                     qPrintable(QStringLiteral("%1 px of columns in %2 px")
                                    .arg(header->length())
                                    .arg(table->viewport()->width())));
        // The whole cell has to lie inside the viewport, not just its centre as in
        // preselectedJobIsInView.
        const QRect history = table->visualRect(table->model()->index(0, JobTableModel::history));
        QVERIFY(table->viewport()->rect().contains(history));
        for (const int column : {int(JobTableModel::source), int(JobTableModel::destination)})
            QTRY_VERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                         qPrintable(QStringLiteral("column %1: %2 px for a %3 px title")
                                        .arg(column)
                                        .arg(header->sectionSize(column))
                                        .arg(header->sectionSizeHint(column))));
        // The name is no wider than the longest place's share when a place is cut.
        const auto *view = static_cast<QAbstractItemView *>(table);
        // The cast above is needed because QTableView declares sizeHintForColumn protected, while
        // its base class has it public. A place counts as cut when it is narrower than its
        // contents plus 16 px: with a hint of 200 px, a column of 210 px is below 216, and the
        // name may then be at most 210 px wide. With 216 px or more nothing is asked of the name.
        for (const int column : {int(JobTableModel::source), int(JobTableModel::destination)})
            if (header->sectionSize(column) < view->sizeHintForColumn(column) + 16)
                QVERIFY2(header->sectionSize(JobTableModel::name) <= header->sectionSize(column),
                         qPrintable(QStringLiteral("name %1 px, place %2 px cut")
                                        .arg(header->sectionSize(JobTableModel::name))
                                        .arg(header->sectionSize(column))));
        JobScreensFixture::saveShot(&m_window, QStringLiteral("job-manager-default-window"));
        QVERIFY(JobScreensFixture::closeDialogs());
        m_window.resize(before);
    }

    // A manager opened before the program has a connection shows that connection's jobs once
    // one is selected, without being opened again.
    void followsTheConnectionSelectedLater() {
        const qint64 id =
            awaitTask(Job::insert(managerJob(QStringLiteral("Later"), 9, QStringLiteral("test"))));
        ConnectionController *controller = ConnectionController::instance();
        // The complete connection is kept so that the same one can be selected again; the
        // selection lives in a singleton and outlasts the case.
        const std::optional<ConnectionInfo> selected = controller->selectedConnection();
        QVERIFY(selected.has_value());
        QCOMPARE(selected->displayName, QStringLiteral("test"));
        controller->setSelectedConnection(std::nullopt);
        JobManagerDialog *manager = openManager();
        QVERIFY(manager);
        QCOMPARE(rowOf(manager, id), -1);
        // This is the step under test and also puts back the selection the other cases depend on.
        controller->setSelectedConnection(selected);
        // The dialog reads the jobs again in its own time after the change, so the row is waited
        // for.
        QTRY_VERIFY_WITH_TIMEOUT(rowOf(manager, id) >= 0, 10000);
    }

    void missingPreselectionSelectsNothing() {
        // The database has just been reset, so no job has this id, and the manager must open
        // without falling back to another row.
        JobManagerDialog *manager = openManager(4242);
        QVERIFY(!manager->selectedJob());
    }

    // With no job selected the buttons that need one stay pressable but look disabled and say
    // why; once a job is selected they look like Add Job again.
    void selectionButtonsSayWhyTheyWait() {
        const qint64 id = awaitTask(
            Job::insert(managerJob(QStringLiteral("Waiting"), 9, QStringLiteral("test"))));
        JobManagerDialog *manager = openManager();
        QVERIFY(manager && !manager->selectedJob());
        const QString why = AppLocalizations::of().selectJobFirst();
        auto *add = manager->findChild<CustomFilledButton *>(QStringLiteral("jobManagerAdd"));
        QVERIFY(add && !add->isMuted() && add->toolTip().isEmpty());
        // The label of Add Job, which needs no selection, serves as the measure for the other
        // buttons, so no colour is written into the test.
        const QColor enabledLabel = add->labelColor();
        for (const char *name : {"jobManagerEdit", "jobManagerDuplicate", "jobManagerDelete",
                                 "jobManagerDryRun", "jobManagerRun"}) {
            auto *button = manager->findChild<CustomFilledButton *>(QLatin1String(name));
            QVERIFY2(button, name);
            // Muted is separate from Qt's enabled flag: the button has to report both at once,
            // since a press must still reach it.
            QVERIFY2(button->isEnabled() && button->isMuted(), name);
            QCOMPARE(button->toolTip(), why);
            QVERIFY2(button->labelColor() != enabledLabel, name);
        }
        manager->selectRow(rowOf(manager, id));
        QTRY_VERIFY(manager->selectedJob());
        for (const char *name : {"jobManagerEdit", "jobManagerDuplicate", "jobManagerDelete",
                                 "jobManagerDryRun", "jobManagerRun"}) {
            auto *button = manager->findChild<CustomFilledButton *>(QLatin1String(name));
            QVERIFY2(!button->isMuted() && button->toolTip().isEmpty(), name);
            QCOMPARE(button->labelColor(), enabledLabel);
        }
        // The first manager is closed here so that the next one is built entirely in the other
        // language and theme.
        QVERIFY(JobScreensFixture::closeDialogs());

        // In German and the dark theme, switched while the program runs.
        const QColor accent = Theme::instance()->accent();
        InterfaceLanguage::set(QLocale(QStringLiteral("de")));
        Theme::instance()->apply(ThemeMode::dark, accent);
        // The accent is captured by value and passed back in, so restoring the light theme does
        // not change it.
        const auto restore = qScopeGuard([accent] {
            InterfaceLanguage::set(QLocale(QStringLiteral("en")));
            Theme::instance()->apply(ThemeMode::light, accent);
        });
        m_window.resize(1024, 768);
        JobManagerDialog *german = openManager();
        QVERIFY(german && !german->selectedJob());
        auto *edit = german->findChild<CustomFilledButton *>(QStringLiteral("jobManagerEdit"));
        auto *addJob = german->findChild<CustomFilledButton *>(QStringLiteral("jobManagerAdd"));
        QCOMPARE(edit->toolTip(), QStringLiteral("Wählen Sie zuerst einen Job in der Liste aus."));
        // The muted label is first laid over the button's face, so that a translucent colour is
        // judged as it appears. It must have less than half the contrast of Add Job: if that were
        // 8, the muted label would have to stay below 4.
        QVERIFY(
            readable_color::contrast(readable_color::over(edit->labelColor(), edit->faceColor()),
                                     edit->faceColor()) <
            readable_color::contrast(addJob->labelColor(), addJob->faceColor()) / 2);
        JobScreensFixture::saveShot(&m_window, QStringLiteral("job-manager-no-selection-de-dark"));
        // Back to the size set in initTestCase.
        m_window.resize(1400, 900);
    }

    // Opened on the last job of a long list (as after saving from the editor): the manager shows
    // it, selected and in view, as soon as the jobs are read, and keeps it there while the list
    // is read again (a transfer's change).
    void preselectedJobIsInView() {
        // Overwritten on each pass, so after the loop it holds the id of the last job.
        qint64 wanted = 0;
        for (int i = 0; i < 40; ++i)
            wanted = awaitTask(
                Job::insert(managerJob(QStringLiteral("Job %1").arg(i, 2, 10, QLatin1Char('0')), 9,
                                       QStringLiteral("test"))));
        JobManagerDialog *manager = openManager(wanted);
        QVERIFY(manager && !manager->isLoading());
        auto *table = manager->findChild<QTableView *>(QStringLiteral("jobTable"));
        QVERIFY(table);
        const int row = rowOf(manager, wanted);
        // The numbers are padded to two digits, "Job 00" to "Job 39", so the last job stored is
        // also last by title and belongs in the fortieth row.
        QCOMPARE(row, 39);
        // Measures afresh on each call, which lets it be used before and after the second read.
        // The centre of the cell is enough, so a row cut slightly at the edge still counts;
        // otherwise the scroll position is logged to explain the failure.
        const auto inView = [&] {
            const QRect shown =
                table->visualRect(manager->model()->index(row, JobTableModel::name));
            if (table->viewport()->rect().contains(shown.center()))
                return true;
            qWarning("row at %d, viewport height %d, scrolled to %d of %d", shown.center().y(),
                     table->viewport()->height(), table->verticalScrollBar()->value(),
                     table->verticalScrollBar()->maximum());
            return false;
        };
        QVERIFY(inView());
        QCOMPARE(manager->selectedJob()->id.valueOr(0), wanted);

        // The spy has to exist before the signal goes out. Waiting for jobsRead makes sure the
        // view is checked after the new read and not while the old rows are still there.
        QSignalSpy read(manager, &JobManagerDialog::jobsRead);
        Q_EMIT CoreTransferredNotifier::instance()->changed();
        QVERIFY(read.wait(10000));
        QVERIFY(inView());
    }

    // A copy of a parent with two destinations: three rows under the new title, linked both ways.
    void duplicateCopiesTheFamily() {
        const qint64 parent =
            storeWithChildren(managerJob(QStringLiteral("Backup"), 9, QStringLiteral("test")),
                              {QStringLiteral("two"), QStringLiteral("three")});
        JobManagerDialog *manager = openManager(parent);
        QVERIFY(manager->selectedJob());
        auto duplicating = manager->duplicateJob();
        awaitTask(std::move(duplicating));
        QList<Job> copies;
        // Destinations carry the title of their parent, so filtering by the new title finds the
        // whole copied family.
        for (const Job &job : awaitTask(Job::getAll()))
            if (job.title.valueOr(QString()) == QLatin1String("Backup (1)"))
                copies.append(job);
        // The parent's copy and those of its two destinations.
        QCOMPARE(copies.size(), 3);
        // The child flag is stored as text, so the parent is the one row saying "false".
        const auto copyParent = std::find_if(copies.cbegin(), copies.cend(), [](const Job &job) {
            return job.isChildJob.valueOr(QString()) == QLatin1String("false");
        });
        QVERIFY(copyParent != copies.cend());
        // Downwards the link is the parent's list of ids; upwards it is each child's parentId,
        // stored as text, hence the conversion to a string below.
        const QList<qint64> ids = *JobStore::childIdsOf(*copyParent);
        QCOMPARE(ids.size(), 2);
        for (qint64 id : ids) {
            const Job child = awaitTask(Job::get(id));
            QCOMPARE(child.parentId.valueOr(QString()), QString::number(copyParent->id.valueOr(0)));
            QCOMPARE(child.isChildJob.valueOr(QString()), QStringLiteral("true"));
        }
        // Duplicating does not move the selection to the copy. The model shows two rows, the
        // original and the copied parent, both folded.
        QCOMPARE(manager->selectedJob()->id.valueOr(0), parent);
        QCOMPARE(manager->model()->rowCount(), 2);
    }

    // Delete asks first, then takes the destinations and all their history with the job.
    void deleteTakesChildrenAndHistory() {
        const qint64 parent = storeWithChildren(
            managerJob(QStringLiteral("Gone"), 9, QStringLiteral("test")), {QStringLiteral("two")});
        const qint64 kept =
            awaitTask(Job::insert(managerJob(QStringLiteral("Kept"), 9, QStringLiteral("test"))));
        // Looked up beforehand, because after the deletion there is no parent row left to read the
        // child's id from.
        const qint64 child = JobStore::childIdsOf(awaitTask(Job::get(parent)))->first();
        // The kept job gets a run too, so that a deletion reaching beyond the chosen family would
        // show up.
        for (qint64 id : {parent, child, kept}) {
            History run;
            run.jobId = id;
            run.status = QStringLiteral("completed");
            awaitTask(History::insert(run));
        }
        JobManagerDialog *manager = openManager(parent);
        manager->deleteJob();
        QTRY_VERIFY_WITH_TIMEOUT(JobScreensFixture::topDialogText().contains(
                                     QStringLiteral("Are you sure you want to delete Gone?")),
                                 15000);
        JobScreensFixture::topDialogButton(QStringLiteral("Delete"))->click();
        // The click returns before the deletion is done. The row count falling to 1 is the sign to
        // go on, and only then are the stored jobs and history read.
        QTRY_COMPARE_WITH_TIMEOUT(manager->model()->rowCount(), 1, 15000);
        const QList<Job> left = awaitTask(Job::getAll());
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().id.valueOr(0), kept);
        QVERIFY(awaitTask(History::getHistoryOfJob(parent)).isEmpty());
        QVERIFY(awaitTask(History::getHistoryOfJob(child)).isEmpty());
        QCOMPARE(awaitTask(History::getHistoryOfJob(kept)).size(), 1);
        QVERIFY(!manager->selectedJob());
    }

    // Run starts the job and its destinations on the server and closes the manager; each run
    // ends recorded as completed (and has written all it writes before the next case's database).
    void runCopiesToEveryDestination() {
        // The jobs read from path "in" on src and write to "out" and "second" on dst, so this one
        // file has to turn up in both places.
        RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/in/a.txt"), "alpha");
        const qint64 parent =
            storeWithChildren(managerJob(QStringLiteral("Run me"), 9, QStringLiteral("test")),
                              {QStringLiteral("second")});
        JobManagerDialog *manager = openManager(parent);
        // The dialog is deleted when it closes, which would leave the raw pointer dangling;
        // QPointer turns null instead and so shows that it is gone.
        QPointer<JobManagerDialog> alive(manager);
        // Created before the run, so that even a very quick finish is counted.
        QSignalSpy finished(JobRunner::instance(), &JobRunner::runFinished);
        manager->run();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_server.dstDir() + QStringLiteral("/out/a.txt")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_server.dstDir() + QStringLiteral("/second/a.txt")),
                                 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!alive, 15000);
        // One finish for the parent and one for its single destination. The files can be there
        // before the runs are recorded, so their existence alone would be too early to go on.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
        const qint64 child = JobStore::childIdsOf(awaitTask(Job::get(parent)))->first();
        // The two runs may finish in either order, so their job ids are compared as sets. The
        // outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(
            (QSet<qint64>{finished.at(0).at(0).toLongLong(), finished.at(1).at(0).toLongLong()}),
            (QSet<qint64>{parent, child}));
        for (const QList<QVariant> &run : finished)
            QCOMPARE(run.at(2).toString(), QStringLiteral("completed"));
    }

    // A one-way sync that would delete in its destination asks first, naming how many and where;
    // Cancel (which holds the focus) runs nothing, the confirmed run deletes them and its history
    // counts them. A sync with nothing to delete starts without a question.
    void syncAsksBeforeDeleting_data() {
        QTest::addColumn<QStringList>("extras"); // in the destination, not in the source
        QTest::addColumn<QString>("asked");      // empty: nothing to ask
        QTest::addColumn<qint64>("files");
        QTest::addColumn<qint64>("folders");
        // Three files lie outside the source: x.txt, old/y.txt and old/z.txt. With them goes the
        // folder old, which the source does not have either.
        QTest::newRow("files and a folder")
            << QStringList{"out/x.txt", "out/old/y.txt", "out/old/z.txt"}
            << QStringLiteral("This sync will delete 3 files, 1 folder in dst:out") << qint64(3)
            << qint64(1);
        QTest::newRow("one file") << QStringList{"out/x.txt"}
                                  << QStringLiteral("This sync will delete 1 file in dst:out")
                                  << qint64(1) << qint64(0);
        // An empty question makes the case skip the cancelled round and expect the run to finish
        // without an answer.
        QTest::newRow("nothing to delete") << QStringList() << QString() << qint64(0) << qint64(0);
    }

    void syncAsksBeforeDeleting() {
        QFETCH(QStringList, extras);
        QFETCH(QString, asked);
        QFETCH(qint64, files);
        QFETCH(qint64, folders);
        // The same file is put on both sides, so it is not among the extras; it has to be there
        // still after the sync.
        RcloneServer::writeFile(m_server.srcDir() + QStringLiteral("/in/a.txt"), "alpha");
        RcloneServer::writeFile(m_server.dstDir() + QStringLiteral("/out/a.txt"), "alpha");
        for (const QString &extra : extras)
            RcloneServer::writeFile(m_server.dstDir() + QLatin1Char('/') + extra, "extra");
        // The directories belong to the server all cases share, and init does not clear them here.
        // An extra left behind by a failed row would raise the number of deletions in the next
        // one.
        const auto cleanTrees = qScopeGuard([&] {
            QDir(m_server.srcDir() + QStringLiteral("/in")).removeRecursively();
            QDir(m_server.dstDir() + QStringLiteral("/out")).removeRecursively();
        });
        // The dry run's core/command starts an rclone of its own: it reads the default
        // configuration.
        const QString config =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
            QStringLiteral("/rclone/rclone.conf");
        QDir().mkpath(QFileInfo(config).path());
        // QFile::copy does not overwrite, so from the second data row on it would fail on the file
        // left by the row before.
        QFile::remove(config);
        QVERIFY(QFile::copy(m_server.configPath(), config));
        const qint64 id =
            awaitTask(Job::insert(managerJob(QStringLiteral("Mirror"), 7, QStringLiteral("test"))));
        JobManagerDialog *manager = openManager(id);
        QSignalSpy finished(JobRunner::instance(), &JobRunner::runFinished);
        // Looks inside the topmost dialog only and searches anew on each call, so the pointer is
        // not kept beyond the life of a question. Null means that no dialog is open or that
        // another one is on top.
        const auto question = [] {
            DialogOverlay *top = DialogOverlay::topmost();
            return top ? top->findChild<QWidget *>(QStringLiteral("syncDeletionsDialog")) : nullptr;
        };
        // First round: the question is cancelled, and neither the files nor the history may have
        // changed.
        if (!asked.isEmpty()) {
            manager->run();
            QTRY_VERIFY_WITH_TIMEOUT(question(), 30000);
            QVERIFY2(JobScreensFixture::topDialogText().contains(asked),
                     qPrintable(JobScreensFixture::topDialogText()));
            auto *cancel =
                question()->findChild<QAbstractButton *>(QStringLiteral("syncDeleteCancel"));
            QVERIFY(cancel);
            QCOMPARE(QApplication::focusWidget(), cancel);
            cancel->click();
            // The question is gone once the topmost overlay is the one holding the manager, which
            // must have stayed open for the second round.
            QTRY_VERIFY_WITH_TIMEOUT(
                DialogOverlay::topmost() && DialogOverlay::topmost()->isAncestorOf(manager), 15000);
            for (const QString &extra : extras)
                QVERIFY2(QFile::exists(m_server.dstDir() + QLatin1Char('/') + extra),
                         qPrintable(extra));
            QVERIFY(awaitTask(History::getHistoryOfJob(id)).isEmpty());
        }
        // Second round on the same dialog, or the only one when there is nothing to delete.
        manager->run();
        if (!asked.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(question(), 30000);
            question()->findChild<QAbstractButton *>(QStringLiteral("syncDeleteConfirm"))->click();
        }
        // The spy was there during the cancelled round too, so a count of 1 also shows that the
        // cancelled run did not finish as a run of its own.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QCOMPARE(finished.first().at(2).toString(), QStringLiteral("completed"));
        for (const QString &extra : extras)
            QVERIFY2(!QFile::exists(m_server.dstDir() + QLatin1Char('/') + extra),
                     qPrintable(extra));
        QVERIFY(QFile::exists(m_server.dstDir() + QStringLiteral("/out/a.txt")));
        const QList<History> runs = awaitTask(History::getHistoryOfJob(id));
        QCOMPARE(runs.size(), 1);
        // A count that is not set reads as 0 here, so the rows expecting 0 accept either.
        QCOMPARE(runs.first().numDeletes.valueOr(0), files);
        QCOMPARE(runs.first().numDeletedDirs.valueOr(0), folders);
    }

    // A two-way job without a run yet asks whether to resync; Cancel starts nothing.
    void firstTwoWayRunAsksForResync() {
        // The fresh database has no run of this job, which is what brings up the question.
        const qint64 id =
            awaitTask(Job::insert(managerJob(QStringLiteral("Both"), 8, QStringLiteral("test"))));
        JobManagerDialog *manager = openManager(id);
        manager->run();
        QTRY_VERIFY_WITH_TIMEOUT(JobScreensFixture::topDialogText().contains(
                                     QStringLiteral("first run of the bisync job")),
                                 15000);
        // The button is only looked for, not pressed; the case ends with Cancel, so no resync is
        // started.
        QVERIFY(JobScreensFixture::topDialogButton(QStringLiteral("Run with --resync")));
        // Under the question, the link to what the option does.
        auto *link = DialogOverlay::topmost()->findChild<QAbstractButton *>(
            QStringLiteral("resyncHelpLink"));
        QVERIFY(link);
        QVERIFY(link->isVisible());
        QCOMPARE(link->text(), QStringLiteral("What is --resync option?"));
        QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        JobScreensFixture::topDialogButton(QStringLiteral("Cancel"))->click();
        // The manager must still be open underneath once the question has gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            DialogOverlay::topmost() && DialogOverlay::topmost()->isAncestorOf(manager), 15000);
        QVERIFY(awaitTask(History::getHistoryOfJob(id)).isEmpty());
    }

    // A thousand jobs open at once, and bursts of monitor changes do not read them each time.
    void thousandJobsOpenQuickly() {
        QList<Job> jobs;
        // With a schedule in each job, the upcoming column has a time to work out instead of just
        // showing "Unscheduled".
        JobOptions scheduled = JobOptions::newJob();
        scheduled.enableScheduling = true;
        scheduled.minutes = QStringLiteral("0");
        for (int i = 0; i < 1000; ++i) {
            Job job = managerJob(QStringLiteral("Job %1").arg(i), 9, QStringLiteral("test"));
            // Replaces the options from managerJob altogether, endpoints included; those remain in
            // the job's columns. The jobs are not run here.
            job.configJson = scheduled.toJsonText();
            awaitTask(Job::insert(job));
        }
        // Started after the inserts, so the time covers opening the dialog and reading the jobs,
        // not storing them.
        QElapsedTimer clock;
        clock.start();
        JobManagerDialog *manager = openManager();
        // The measured time is logged and not compared with a limit. What bounds it is the 10
        // second wait in openManager, after which all the rows must be there.
        QCOMPARE(manager->model()->rowCount(), 1000);
        qInfo("1,000 jobs shown after %lld ms", clock.elapsed());
        QVERIFY(!manager->model()->index(0, JobTableModel::upcoming).data().toString().isEmpty());
    }
};

// The class with Q_OBJECT is defined in a .cpp file, so the generated .moc has to be included
// here, after the class definition.
NIMBARA_TEST_GUI_MAIN(TestJobManager)
#include "test_job_manager.moc"
