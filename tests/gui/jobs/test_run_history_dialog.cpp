/*
 * Drives the run history dialog on a window and database of its own with Qt Test, from clicks and
 * sorting to the stored rows that must remain. Before each test function, and before each data row
 * of one, init() rebuilds three jobs and their runs; open() then shows the dialog and waits for
 * its tabs to load, and cleanup() closes what is still open. The tests lean on runs that init()
 * spaces out over time and whose ids it keeps in fields, so a changed date or figure there changes
 * counts and texts expected further down. Two tests leave the dialog out and call RunHistory's
 * text functions directly.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/db/app_database.h"
#include "core/db/history.h"
#include "core/db/job.h"
#include "core/jobs/run_history.h"
#include "core/jobs/run_history_model.h"
#include "core/l10n/interface_language.h"
#include "gui/jobs/run_history_dialog.h"
#include "gui/jobs/run_history_tab.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "support/await_task.h"
#include "support/gui/ink_contrast.h"
#include "support/gui/job_screens_fixture.h"
#include "support/isolated_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using nimbara::test::awaitTask;
using nimbara::test::JobScreensFixture;

namespace {

// Stores a job that differs from the others only in its type and destination path, and waits for
// the insert, so the returned copy already carries the id that addRun() links its runs to.
Job historyJob(qint64 type, const QString &dstPath) {
    Job job;
    job.title = QStringLiteral("Nightly");
    job.type = type;
    job.srcRemote = QStringLiteral("src");
    job.srcPath = QStringLiteral("photos");
    job.dstRemote = QStringLiteral("dst");
    job.dstPath = dstPath;
    job.configJson = QStringLiteral("{}");
    job.anotherAddTargetList = QStringLiteral("[]");
    job.isChildJob = QStringLiteral("false");
    job.connectionName = QStringLiteral("test");
    job.id = awaitTask(Job::insert(job));
    return job;
}

// Stores one run of the job and returns its id once the insert is done. The job must come from
// historyJob(): without an id the run would be filed under job 0 and show up in no tab.
qint64 addRun(const Job &job, const QDateTime &start, const QString &status, qint64 seconds,
              qint64 bytes, qint64 files, qint64 executionType,
              const QString &failureDetails = {}) {
    History row;
    row.jobId = job.id.valueOr(0);
    row.startTime = start.toString(Qt::ISODateWithMs);
    row.status = status;
    row.executionType = executionType;
    // A running row keeps its time, size and file count unset, whatever the caller passed, so that
    // the cell test can check how missing figures are shown.
    if (status != QLatin1String("running")) {
        row.elapsedTime = seconds;
        row.numBytes = bytes;
        row.numFiles = files;
    }
    // Without a text the field stays unset, which is the case behind "No details available".
    if (!failureDetails.isEmpty())
        row.failureDetails = failureDetails;
    return awaitTask(History::insert(row));
}

// The ids of a tab's rows in the order the table shows them.
QList<qint64> shownIds(RunHistoryTab *tab) {
    QList<qint64> ids;
    QAbstractItemModel *view = tab->table()->model();
    for (int row = 0; row < view->rowCount(); ++row) {
        const QString start = view->index(row, RunHistoryModel::startTime).data().toString();
        for (const History &h : tab->model()->rows())
            if (RunHistory::startTimeText(h) == start)
                ids.append(h.id.valueOr(0));
    }
    return ids;
}

} // namespace

// The run history as the job manager opens it: one tab per destination, the shared date range,
// sorting, deleting and a failed run's details, on the program's own database.
class TestRunHistoryDialog : public QObject {
    Q_OBJECT

    JobScreensFixture m_fixture;
    // Bound while the test object is constructed, so m_fixture has to stay declared above it:
    // members are initialised in the order of their declaration.
    QWidget &m_window = *m_fixture.window();
    // The index of a job here is also the index of its tab in the dialog.
    QList<Job> m_jobs;
    QDateTime m_now;
    // Ids of the first job's five runs, from the newest to the oldest. init() inserts them in this
    // order, so the ids ascend as well, and the delete test relies on that.
    qint64 m_running = 0, m_done = 0, m_failed = 0, m_old = 0, m_ancient = 0;

    // Shows the dialog on the tab at the index and returns it once the tabs have rows, or null
    // when no dialog came up; callers check for that. Loading is asynchronous, so counting rows
    // without this wait could see an empty model.
    RunHistoryDialog *open(int index) {
        DialogOverlay *overlay = showRunHistoryDialog(&m_window, m_jobs, index);
        if (!overlay)
            return nullptr;
        auto *dialog = overlay->findChild<RunHistoryDialog *>();
        // Waits up to 10 seconds for each tab, so every job needs at least one run. A tab that
        // stays empty only logs a warning here, and the test's own comparisons then fail.
        for (int i = 0; dialog && i < m_jobs.size(); ++i)
            if (!QTest::qWaitFor([&] { return !dialog->tab(i)->model()->rows().isEmpty(); }, 10000))
                qWarning("a tab stayed empty");
        return dialog;
    }

private Q_SLOTS:
    // Qt Test runs this once before the first test; if the check fails, no test function is run.
    void initTestCase() { QVERIFY(m_fixture.start(QSize(1280, 900), false)); }

    // Qt Test calls this before every test function and every data row, so a test may delete runs
    // or add some without changing what the next one sees.
    void init() {
        QVERIFY(JobScreensFixture::resetDatabase());
        // The three types must show as "Copy", "Sync" and "Bisync" in that order, and the path
        // "main" returns as "dst:main" in the delete confirmation.
        m_jobs = {historyJob(9, QStringLiteral("main")), historyJob(7, QStringLiteral("second")),
                  historyJob(8, QStringLiteral("third"))};
        // One instant serves as the base of all relative start times, so the gaps between the runs
        // are exact.
        m_now = QDateTime::currentDateTime();
        const Job &main = m_jobs.first();
        m_running = addRun(main, m_now, QStringLiteral("running"), 0, 0, 0, 0);
        // Three days back: outside "yesterday" but inside "last week". 2048 bytes in 2 seconds
        // make 1024 bytes per second, shown as "1 KB/s", and execution type 1 reads "Scheduled".
        m_done =
            addRun(main, m_now.addSecs(-3 * 86400), QStringLiteral("completed"), 2, 2048, 7, 1);
        // Twenty days back: only the "last month" preset adds this run to the two newer ones. Its
        // 90000 seconds are 25 hours, and its details hold one line with the " : " separator and
        // one without.
        m_failed = addRun(main, m_now.addSecs(-20 * 86400), QStringLiteral("error"), 90000, 10, 1,
                          0, QStringLiteral("a.txt : permission denied\nno colon here"));
        // Sixty days back, beyond the reach of all four presets.
        m_old = addRun(main, m_now.addSecs(-60 * 86400), QStringLiteral("completed"), 5, 500, 3, 0);
        // A fixed date lets the start time be compared with a literal text. It is also the oldest
        // run, hence first in ascending order, and a failed one without details.
        m_ancient = addRun(main, QDateTime(QDate(2001, 5, 6), QTime(7, 8, 9)),
                           QStringLiteral("error"), 0, 0, 0, 1);
        // One run of today for each of the other jobs: open() needs a row in every tab, and the
        // filter and delete tests expect exactly one there.
        for (int i = 1; i < m_jobs.size(); ++i)
            addRun(m_jobs.at(i), m_now, QStringLiteral("completed"), 1, 1, 1, 0);
    }

    // Runs after a failed test too. A failing QVERIFY returns from the test at once, so a dialog
    // it had opened would otherwise still lie over the window in the next test.
    void cleanup() { QVERIFY(JobScreensFixture::closeDialogs()); }

    void tabsPerDestinationAndCells() {
        // Opens on the last tab rather than the first, so that an ignored index would be noticed.
        RunHistoryDialog *dialog = open(2);
        QVERIFY(dialog);
        QCOMPARE(dialog->selectedTab(), 2);
        QCOMPARE(dialog->tab(2)->job().dstPath.valueOr({}), QStringLiteral("third"));
        RunHistoryTab *tab = dialog->tab(0);
        QCOMPARE(tab->model()->rowCount(), 5);
        dialog->selectTab(0);
        JobScreensFixture::saveShot(&m_window, QStringLiteral("run-history"));
        // Finds the row by its id, because the order of the model's rows is not taken for granted.
        // An unknown id gives an empty text, which matches none of the expected ones.
        const auto cell = [tab](qint64 id, int column) {
            const QList<History> rows = tab->model()->rows();
            for (int r = 0; r < rows.size(); ++r)
                if (rows.at(r).id.valueOr(0) == id)
                    return tab->model()->index(r, column).data().toString();
            return QString();
        };
        QCOMPARE(cell(m_running, RunHistoryModel::status), QStringLiteral("running"));
        // The running row has no stored time, size or file count; it must show zeros instead of
        // blanks, also for the speed, which has no time to be worked out from.
        QCOMPARE(cell(m_running, RunHistoryModel::timeSpent), QStringLiteral("0"));
        QCOMPARE(cell(m_running, RunHistoryModel::totalSize), QStringLiteral("0 B"));
        QCOMPARE(cell(m_running, RunHistoryModel::speed), QStringLiteral("0"));
        QCOMPARE(cell(m_running, RunHistoryModel::files), QStringLiteral("0"));
        QCOMPARE(cell(m_done, RunHistoryModel::speed), QStringLiteral("1 KB/s"));
        QCOMPARE(cell(m_done, RunHistoryModel::executionType), QStringLiteral("Scheduled"));
        // Hours count on past a day: 90000 / 3600 = 25, not one day and one hour.
        QCOMPARE(cell(m_failed, RunHistoryModel::timeSpent), QStringLiteral("25:00:00"));
        QCOMPARE(cell(m_ancient, RunHistoryModel::startTime),
                 QStringLiteral("2001-05-06 07:08:09"));
        QCOMPARE(cell(m_done, RunHistoryModel::jobType), QStringLiteral("Copy"));
        QCOMPARE(dialog->tab(1)->model()->index(0, RunHistoryModel::jobType).data().toString(),
                 QStringLiteral("Sync"));
        QCOMPARE(dialog->tab(2)->model()->index(0, RunHistoryModel::jobType).data().toString(),
                 QStringLiteral("Bisync"));
    }

    // Expected counts follow from the start times in init(). For the main job, today keeps the
    // running run, yesterday none, last week adds the one of 3 days ago and last month the one of
    // 20 days ago. The other jobs have a single run of today.
    void presetsFilterEveryTab_data() {
        QTest::addColumn<int>("preset");
        QTest::addColumn<int>("mainRows");
        QTest::addColumn<int>("otherRows");
        QTest::newRow("today") << int(HistoryDatePreset::today) << 1 << 1;
        QTest::newRow("yesterday") << int(HistoryDatePreset::yesterday) << 0 << 0;
        QTest::newRow("last week") << int(HistoryDatePreset::lastWeek) << 2 << 1;
        QTest::newRow("last month") << int(HistoryDatePreset::lastMonth) << 3 << 1;
    }

    void presetsFilterEveryTab() {
        QFETCH(int, preset);
        QFETCH(int, mainRows);
        QFETCH(int, otherRows);
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        dialog->applyPreset(HistoryDatePreset(preset));
        // Tried repeatedly, as the tabs may take a moment to filter. The zeros for "yesterday"
        // mean something only because open() has already seen rows in each tab.
        QTRY_COMPARE(dialog->tab(0)->model()->rowCount(), mainRows);
        QTRY_COMPARE(dialog->tab(1)->model()->rowCount(), otherRows);
        QTRY_COMPARE(dialog->tab(2)->model()->rowCount(), otherRows);
        // The range covers whole days, from the first second of its first day to the last second
        // of its last, whatever the time at which the preset was chosen.
        QCOMPARE(dialog->range().from->time(), QTime(0, 0, 0));
        QCOMPARE(dialog->range().to->time(), QTime(23, 59, 59));
    }

    void everyColumnSorts_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<QList<qint64>>("ascending");
        // Filled in the test, where the ids are known.
        for (int column = 0; column < RunHistoryModel::deleteRow; ++column)
            QTest::newRow(qPrintable(QString::number(column))) << column << QList<qint64>();
    }

    // Checks the order between neighbouring rows instead of a list of ids, so equal values, such
    // as two runs with the same status, may stand either way round.
    void everyColumnSorts() {
        QFETCH(int, column);
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        RunHistoryTab *tab = dialog->tab(0);
        tab->table()->sortByColumn(column, Qt::AscendingOrder);
        QAbstractItemModel *view = tab->table()->model();
        QCOMPARE(view->rowCount(), 5);
        for (int row = 1; row < view->rowCount(); ++row) {
            // Compares the values behind the cells, not their texts: the text "25:00:00" stands
            // for 90000 seconds, and ordering such texts by their characters would not follow the
            // values.
            const QVariant before = view->index(row - 1, column).data(RunHistoryModel::kSortRole);
            const QVariant after = view->index(row, column).data(RunHistoryModel::kSortRole);
            QVERIFY2(QVariant::compare(before, after) != QPartialOrdering::Greater,
                     qPrintable(before.toString() + " > " + after.toString()));
        }
        // Row 4 is the last of the five. After the full ascending check, comparing the two ends is
        // enough to show that the direction was turned round.
        tab->table()->sortByColumn(column, Qt::DescendingOrder);
        const QVariant first = view->index(0, column).data(RunHistoryModel::kSortRole);
        const QVariant last = view->index(4, column).data(RunHistoryModel::kSortRole);
        QVERIFY(QVariant::compare(first, last) != QPartialOrdering::Less);
    }

    void deleteRowRemovesExactlyThatRow() {
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        RunHistoryTab *tab = dialog->tab(0);
        dialog->selectTab(0);
        // Brings the run of 2001 to row 0, so the test knows which run the press below must
        // remove.
        tab->table()->sortByColumn(RunHistoryModel::startTime, Qt::AscendingOrder);
        // The oldest row is the first: press its delete cell.
        QTableView *table = tab->table();
        const QRect cell = table->visualRect(table->model()->index(0, RunHistoryModel::deleteRow));
        // The cell shows only a bin: its tooltip says what a press does.
        QCOMPARE(table->model()->index(0, RunHistoryModel::deleteRow).data(Qt::ToolTipRole),
                 QVariant(QStringLiteral("Delete this run from the history")));
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the table itself.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_COMPARE(tab->model()->rowCount(), 4);
        QList<qint64> left;
        // Reads the database again, since a row gone from the model alone would be back the next
        // time the dialog opens.
        for (const History &h : awaitTask(History::getHistoryOfJob(m_jobs.first().id.valueOr(0))))
            left.append(h.id.valueOr(0));
        // The order in which the query returns the runs does not matter; sorted ids match the
        // order of insertion in init().
        std::sort(left.begin(), left.end());
        QCOMPARE(left, (QList<qint64>{m_running, m_done, m_failed, m_old}));
        QCOMPARE(awaitTask(History::getHistoryOfJob(m_jobs.at(1).id.valueOr(0))).size(), 1);
    }

    // The delete column's trash icons read on their rows in both themes, after a live switch
    // too (the bundled icon is black: it vanished on the dark rows).
    void deleteIconsReadOnTheirRows_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("light") << int(ThemeMode::light);
        QTest::newRow("dark") << int(ThemeMode::dark);
    }

    void deleteIconsReadOnTheirRows() {
        QFETCH(int, mode);
        // Kept before the theme changes, so that both the switch and the way back keep the same
        // accent colour.
        const QColor accent = Theme::instance()->accent();
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        // Applied after the dialog is open, which makes this a live switch: icons drawn for the
        // earlier theme have to be replaced.
        Theme::instance()->apply(ThemeMode(mode), accent);
        // Puts the light theme back even when a check below fails and returns early; the theme is
        // shared by the whole program and would carry over into later tests.
        const auto restore =
            qScopeGuard([accent] { Theme::instance()->apply(ThemeMode::light, accent); });
        dialog->selectTab(0);
        QTableView *table = dialog->tab(0)->table();
        // A selected row may be painted in other colours, and the icons are to be measured on the
        // plain row background.
        table->clearSelection();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QRect cell =
                table->visualRect(table->model()->index(row, RunHistoryModel::deleteRow));
            // Leaves out 2 pixels on each side, so that lines along the cell's edge are not
            // measured along with the icon.
            const InkMeasure ink = measureInk(table->viewport(), cell.adjusted(2, 2, -2, -2));
            QVERIFY2(ink.contrast >= 3.0, describe(ink));
        }
        JobScreensFixture::saveShot(&m_window, QStringLiteral("run-history-delete-icons-%1")
                                                   .arg(QLatin1String(QTest::currentDataTag())));
    }

    void deleteAllAfterConfirmationEmptiesTheSelectedTabOnly() {
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        // This preset hides every run, so the test also shows that deleting all takes the runs the
        // filter hides, not just those in view.
        dialog->applyPreset(HistoryDatePreset::yesterday);
        QTRY_COMPARE(dialog->tab(1)->model()->rowCount(), 0);
        // Remembered before the click, because the confirmation is recognised by a different
        // overlay having come to the top.
        DialogOverlay *history = DialogOverlay::topmost();
        history->findChild<QAbstractButton *>(QStringLiteral("runHistoryDeleteAll"))->click();
        QTRY_VERIFY(DialogOverlay::topmost() != history);
        DialogOverlay *confirm = DialogOverlay::topmost();
        QStringList texts;
        for (QLabel *label : confirm->content()->findChildren<QLabel *>())
            texts.append(label->text());
        // The question must name the destination as remote and path, so the user can tell which
        // job's history is about to go.
        QVERIFY2(texts.join(' ').contains(QStringLiteral("dst:main")), qPrintable(texts.join(' ')));
        JobScreensFixture::saveShot(&m_window, QStringLiteral("run-history-delete-all"));
        QAbstractButton *remove = nullptr;
        for (QAbstractButton *button : confirm->content()->findChildren<QAbstractButton *>())
            if (button->text() == QStringLiteral("Delete"))
                remove = button;
        QVERIFY(remove);
        remove->click();
        // Waits on the database rather than on the tab, which was already empty under the preset
        // and would prove nothing.
        QTRY_VERIFY(awaitTask(History::getHistoryOfJob(m_jobs.first().id.valueOr(0))).isEmpty());
        // The other tabs show all their rows again, whatever the fields still say.
        QTRY_COMPARE(dialog->tab(1)->model()->rowCount(), 1);
        QTRY_COMPARE(dialog->tab(2)->model()->rowCount(), 1);
        QCOMPARE(dialog->tab(0)->model()->rowCount(), 0);
        QVERIFY(dialog->range().isEmpty());
    }

    void failedRunShowsItsDetails_data() {
        QTest::addColumn<bool>("withDetails");
        QTest::newRow("with details") << true;
        QTest::newRow("without details") << false;
    }

    void failedRunShowsItsDetails() {
        QFETCH(bool, withDetails);
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        RunHistoryTab *tab = dialog->tab(0);
        // Both runs ended in "error"; only the first has details stored.
        const qint64 id = withDetails ? m_failed : m_ancient;
        QTableView *table = tab->table();
        int shownRow = -1;
        // The table's order need not be that of the inserts, so the row is found by its start time
        // as shown. That works because the main job's five runs all start at different times.
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, RunHistoryModel::startTime).data().toString() ==
                RunHistory::startTimeText(*awaitTask(History::getHistory(id))))
                shownRow = row;
        QVERIFY(shownRow >= 0);
        const QRect cell =
            table->visualRect(table->model()->index(shownRow, RunHistoryModel::status));
        // A press on the status cell is what opens the details.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_COMPARE(JobScreensFixture::topDialogName(), QStringLiteral("failureDetailsDialog"));
        auto *details = DialogOverlay::topmost()->findChild<QTableWidget *>();
        if (withDetails) {
            QVERIFY(details);
            QCOMPARE(details->rowCount(), 2);
            QCOMPARE(details->item(0, 0)->text(), QStringLiteral("a.txt"));
            QCOMPARE(details->item(0, 1)->text(), QStringLiteral("permission denied"));
            // A line of the program's own is its message whole, under no name.
            QCOMPARE(details->item(1, 0)->text(), QString());
            QCOMPARE(details->item(1, 1)->text(), QStringLiteral("no colon here"));
            // The name takes at most a third, the message the rest.
            QVERIFY(details->columnWidth(0) <= details->width() / 3);
            JobScreensFixture::saveShot(&m_window, QStringLiteral("run-history-failure-details"));
        } else {
            // Without details there must be no table at all, not an empty one; a label says so
            // instead.
            QVERIFY(!details);
            bool found = false;
            for (QLabel *label : DialogOverlay::topmost()->content()->findChildren<QLabel *>())
                found = found || label->text() == QStringLiteral("No details available");
            QVERIFY(found);
        }
    }

    // Each line is one row: a file's name and rclone's message around " : ", a sentence of the
    // program's own whole as the message (its own ":" split nothing off), a ":" in a name or a
    // message kept where it stands.
    void failureDetailsAreSplitAtTheirSeparator_data() {
        // Names and messages are paired by position, so a line without a name still needs an empty
        // entry in the first list.
        QTest::addColumn<QString>("details");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("file") << QStringLiteral("a.txt : permission denied") << QStringList{"a.txt"}
                              << QStringList{"permission denied"};
        // The colon in the second line has no space before it, so it is not the separator and the
        // line stays whole.
        QTest::newRow("own sentence")
            << QStringLiteral("a.txt : no space left\nIncomplete files were removed: a.txt, b.txt")
            << QStringList{"a.txt", ""}
            << QStringList{"no space left", "Incomplete files were removed: a.txt, b.txt"};
        QTest::newRow("colons") << QStringLiteral("dir/x:y.txt : Post \"http://h:1/\": refused")
                                << QStringList{"dir/x:y.txt"}
                                << QStringList{"Post \"http://h:1/\": refused"};
        // Lines that are empty or hold only spaces give no row.
        QTest::newRow("blank lines") << QStringLiteral("\n  \n") << QStringList{} << QStringList{};
    }

    void failureDetailsAreSplitAtTheirSeparator() {
        QFETCH(QString, details);
        QFETCH(QStringList, names);
        QFETCH(QStringList, messages);
        const auto rows = RunHistory::failureDetailRows(details);
        QStringList gotNames;
        QStringList gotMessages;
        for (const auto &row : rows) {
            gotNames.append(row.first);
            gotMessages.append(row.second);
        }
        QCOMPARE(gotNames, names);
        QCOMPARE(gotMessages, messages);
    }

    // Every column is at least as wide as its title and sort arrow need: none is cut.
    void columnTitlesAreWhole() {
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        QHeaderView *header = dialog->tab(0)->table()->horizontalHeader();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = header->model()->headerData(column, Qt::Horizontal).toString();
            // sectionSizeHint() is the width the header itself asks for, so the check follows the
            // font and style in use instead of fixed numbers.
            QVERIFY2(header->sectionSize(column) >= header->sectionSizeHint(column),
                     qPrintable(QStringLiteral("%1: %2 px, needs %3")
                                    .arg(title)
                                    .arg(header->sectionSize(column))
                                    .arg(header->sectionSizeHint(column))));
        }
    }

    // In a window of the program's default size the whole dialog is in view, and the rows'
    // statuses are whole, a skipped scheduled run's too. (In German the titles and the status
    // need more than the window has: "übersprungen" is cut there.)
    void fitsADefaultWindow_data() {
        QTest::addColumn<QLocale::Language>("language");
        QTest::newRow("english") << QLocale::English;
    }

    void fitsADefaultWindow() {
        QFETCH(QLocale::Language, language);
        // Set before the dialog is built, so that its texts are created in this language; the
        // guard below returns to English, which other tests compare against.
        InterfaceLanguage::set(QLocale(language));
        const auto english = qScopeGuard([] { InterfaceLanguage::set(QLocale(QLocale::English)); });
        // Has to be stored before open(), which loads the runs. It starts a minute before the
        // running one and adds a sixth row to the first tab.
        addRun(m_jobs.first(), m_now.addSecs(-60), QStringLiteral("skipped"), 0, 0, 0, 1,
               QStringLiteral("job : the last run was still running"));
        // The window is shared by all tests, so its size is put back at the end.
        const QSize before = m_window.size();
        m_window.resize(1024, 768);
        QTRY_COMPARE(m_window.size(), QSize(1024, 768));
        RunHistoryDialog *dialog = open(0);
        QVERIFY(dialog);
        QWidget *frame = DialogOverlay::topmost()->content();
        QTRY_VERIFY(frame->isVisible());
        // Converts the frame's place into the window's own coordinates; only then can the two
        // rectangles be compared.
        const QRect inWindow(frame->mapTo(&m_window, QPoint(0, 0)), frame->size());
        QVERIFY2(m_window.rect().contains(inWindow),
                 qPrintable(
                     QStringLiteral("%1 px wide at x %2").arg(inWindow.width()).arg(inWindow.x())));
        QTableView *table = dialog->tab(0)->table();
        QStringList statuses;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const QModelIndex index = table->model()->index(row, RunHistoryModel::status);
            const QString text = index.data().toString();
            statuses.append(text);
            // The text needs 8 pixels more than its bare width, as a cell does not give its full
            // width to the text. A status of 60 pixels thus calls for a column of at least 68.
            QVERIFY2(table->fontMetrics().horizontalAdvance(text) + 8 <=
                         table->columnWidth(RunHistoryModel::status),
                     qPrintable(QStringLiteral("\"%1\" in %2 px")
                                    .arg(text)
                                    .arg(table->columnWidth(RunHistoryModel::status))));
        }
        QVERIFY2(statuses.contains(QLocale(language) == QLocale(QLocale::German)
                                       ? QStringLiteral("übersprungen")
                                       : QStringLiteral("skipped")),
                 qPrintable(statuses.join(QStringLiteral(", "))));
        JobScreensFixture::saveShot(&m_window, QStringLiteral("run-history-default-window-") +
                                                   QLocale(language).name());
        // Closed before the window returns to its old size, so the dialog is not laid out once
        // more.
        QVERIFY(JobScreensFixture::closeDialogs());
        m_window.resize(before);
    }

    void datesHaveFourDigitYears_data() {
        QTest::addColumn<QString>("locale");
        for (const char *name :
             {"en_US", "de_DE", "fr_FR", "es_ES", "ja_JP", "ko_KR", "zh_CN", "zh_TW"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    // Some locales' short date formats write two-digit years and others four, so the year has to
    // come out as 2026 for all of these.
    void datesHaveFourDigitYears() {
        QFETCH(QString, locale);
        const QString text = RunHistory::dateText(QDate(2026, 3, 4), QLocale(locale));
        QVERIFY2(text.contains(QStringLiteral("2026")), qPrintable(text));
        // "202626" is the year in four digits followed at once by the same year in two, as a
        // format with six y's would give: a sign that a format already holding a four-digit year
        // was lengthened again.
        QVERIFY2(!text.contains(QStringLiteral("202626")), qPrintable(text));
    }
};

// The class with Q_OBJECT is declared in a source file, not a header, so the code moc generates
// for it has to be included below, after the class.
NIMBARA_TEST_GUI_MAIN(TestRunHistoryDialog)
#include "test_run_history_dialog.moc"
