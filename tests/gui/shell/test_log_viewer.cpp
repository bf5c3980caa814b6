/*
 * Exercises the log viewer against the application's own log: the tests write lines, build a
 * viewer or open it as a dialog, and read back its model, filter, list, clipboard text or saved
 * file. The logger is one object for the whole process, so it is emptied before each test. Lines
 * written before a viewer exists are expected in it at once, while later ones are waited for with
 * the event loop running. The view and the clipboard put the newest entry first, a saved file the
 * oldest.
 */
#include "core/base/app_log.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/log_viewer.h"
#include "gui/shell/log_viewer_dialog.h"
#include "gui/shell/log_viewer_filter.h"
#include "gui/shell/log_viewer_model.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "support/isolated_environment.h"

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestLogViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QTest calls init() before and cleanup() after each test slot, so no log line or open dialog
    // is carried from one test to the next.
    void init();
    void cleanup();
    void showsNewestFirstAndFollowsTheLog();
    void keepsAtMostTheLogsHistory();
    void filtersByLevelAndText();
    void foldingAndCopying();
    void savesInTimeOrder();
    void keepsItsDarkColoursInTheLightTheme();
    void dialogOpensAboveAnotherAndCloses();

private:
    // The page that dialogs open over; made in init(), deleted and set back to null in cleanup().
    QWidget *m_host = nullptr;
};

void TestLogViewer::init() {
    // The row counts in the tests start from zero and would be wrong with lines left by an earlier
    // test.
    AppLogger::instance()->clear();
    m_host = new QWidget;
    m_host->resize(1200, 950);
    m_host->show();
    // Neither showChoiceDialog() nor openLogView(nullptr) is given a widget by the test, so the
    // page they appear over has to be registered here.
    DialogHost::setMainPage(m_host);
}

void TestLogViewer::cleanup() {
    // The overlays go first, while the page they lie over still exists.
    for (DialogOverlay *overlay : DialogOverlay::openOverlays())
        delete overlay;
    delete m_host;
    m_host = nullptr;
}

void TestLogViewer::showsNewestFirstAndFollowsTheLog() {
    appLogInfo(QStringLiteral("first"));
    appLogError(QStringLiteral("second"));
    LogViewer viewer;
    LogViewerModel *model = viewer.model();
    // Both lines were written before the viewer was built, so they are compared without waiting.
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("second"));
    QCOMPARE(model->index(0).data(LogViewerModel::LevelRole).toString(), QStringLiteral("error"));
    // Entries start out expanded; foldingAndCopying() builds on this.
    QVERIFY(model->index(0).data(LogViewerModel::ExpandedRole).toBool());

    // Written while the viewer is open: shows up without reopening.
    appLogWarning(QStringLiteral("third"));
    // The macro keeps the event loop running until the values match or its time is up, which a
    // line delivered by a queued call needs.
    QTRY_COMPARE(model->rowCount(), 3);
    QCOMPARE(model->index(0).data().toString(), QStringLiteral("third"));

    // Clearing the log (the viewer's own button) empties the view.
    viewer.findChild<QToolButton *>(QStringLiteral("logViewerClear"))->click();
    QTRY_COMPARE(model->rowCount(), 0);
    // The button has to empty the logger itself; a view that was only cleared would fill again on
    // reopening.
    QCOMPARE(AppLogger::instance()->size(), 0);
    // The viewer is never shown in this test, so isVisible() would be false for every child.
    // isVisibleTo() asks whether the label would show if the viewer did.
    QVERIFY(viewer.findChild<QWidget *>(QStringLiteral("logViewerEmpty"))->isVisibleTo(&viewer));
}

void TestLogViewer::keepsAtMostTheLogsHistory() {
    for (int i = 0; i < AppLogger::kMaxHistory; ++i)
        appLogDebug(QStringLiteral("line %1").arg(i));
    LogViewer viewer;
    appLogInfo(QStringLiteral("newest"));
    // Waiting for the newest line first makes sure the count below is read after the update, since
    // the viewer already held the full number of rows before it.
    QTRY_COMPARE(viewer.model()->index(0).data().toString(), QStringLiteral("newest"));
    QCOMPARE(viewer.model()->rowCount(), AppLogger::kMaxHistory);
    // The oldest line went, as it did in the log itself.
    QCOMPARE(viewer.model()->index(AppLogger::kMaxHistory - 1).data().toString(),
             QStringLiteral("line 1"));
}

void TestLogViewer::filtersByLevelAndText() {
    appLogInfo(QStringLiteral("mounted drive"));
    appLogError(QStringLiteral("mount failed"));
    appLogError(QStringLiteral("copy failed"));
    LogViewer viewer;
    LogViewerFilter *filter = viewer.filter();
    QCOMPARE(filter->rowCount(), 3);

    // With no chip pressed all levels show, so the first press narrows the list to the two errors;
    // hiding errors would leave one row. Pressing info then adds its line, which makes three.
    viewer.findChild<QToolButton *>(QStringLiteral("levelChip_error"))->click();
    QCOMPARE(filter->rowCount(), 2);
    viewer.findChild<QToolButton *>(QStringLiteral("levelChip_info"))->click();
    QCOMPARE(filter->rowCount(), 3);
    // Upper and lower case do not matter: MOUNT finds "mounted drive" and "mount failed" but not
    // "copy failed". Releasing the info chip below then leaves the one error.
    filter->setSearchText(QStringLiteral("MOUNT"));
    QCOMPARE(filter->rowCount(), 2);
    viewer.findChild<QToolButton *>(QStringLiteral("levelChip_info"))->click();
    QCOMPARE(filter->rowCount(), 1);
    QCOMPARE(filter->index(0, 0).data().toString(), QStringLiteral("mount failed"));

    // A new line passes through the same filter.
    appLogError(QStringLiteral("mount again"));
    QTRY_COMPARE(filter->rowCount(), 2);
    appLogInfo(QStringLiteral("mount info"));
    // The count is right from the start, so there is no change to wait for. A short run of the
    // event loop gives the line time to arrive and be filtered out before the count is read.
    QTest::qWait(20);
    QCOMPARE(filter->rowCount(), 2);
}

void TestLogViewer::foldingAndCopying() {
    appLogInfo(QStringLiteral("one\ntwo\nthree"));
    appLogInfo(QStringLiteral("other"));
    LogViewer viewer;
    viewer.resize(700, 500);
    viewer.show();
    // Row rectangles and mouse clicks need a list that has been laid out in a window on the
    // screen.
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QListView *list = viewer.listView();
    // Written first, so the entry with three lines is row 1 in the newest-first list.
    const QModelIndex multiLine = list->model()->index(1, 0);
    const int expandedHeight = list->visualRect(multiLine).height();

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(multiLine).center());
    QTRY_VERIFY(!multiLine.data(LogViewerModel::ExpandedRole).toBool());
    // Checked apart from the role: if the list kept its old layout after the role changed, the
    // folded row would stay as tall as before.
    QTRY_VERIFY(list->visualRect(list->model()->index(1, 0)).height() < expandedHeight);

    // The fold button has only an icon: its tooltip names what the next press does.
    auto *fold = viewer.findChild<QToolButton *>(QStringLiteral("logViewerFold"));
    // Row 1 is folded by hand, but row 0 is still expanded, and the button goes on offering to
    // collapse.
    QCOMPARE(fold->toolTip(), QStringLiteral("Collapse all"));
    fold->click();
    QVERIFY(!list->model()->index(0, 0).data(LogViewerModel::ExpandedRole).toBool());
    QCOMPARE(fold->toolTip(), QStringLiteral("Expand all"));
    fold->click();
    QVERIFY(list->model()->index(1, 0).data(LogViewerModel::ExpandedRole).toBool());
    QCOMPARE(fold->toolTip(), QStringLiteral("Collapse all"));

    // With nothing selected copyToClipboard() takes all entries, and the click above may have left
    // a selection.
    list->clearSelection();
    viewer.copyToClipboard();
    const QString all = QApplication::clipboard()->text();
    QVERIFY(all.indexOf(QStringLiteral("other")) < all.indexOf(QStringLiteral("one\ntwo")));
    QVERIFY(all.contains(QStringLiteral("[INFO]")));

    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    viewer.copyToClipboard();
    // One selected row limits the copy to that entry, with no line break after it. What stands
    // before the level is left open.
    QVERIFY(QApplication::clipboard()->text().endsWith(QStringLiteral("[INFO] other")));
}

void TestLogViewer::savesInTimeOrder() {
    appLogInfo(QStringLiteral("earlier"));
    appLogWarning(QStringLiteral("later"));
    // Written last, so it is the first entry in the view and the last in the file. Its three lines
    // would come out backwards if the order were turned by text line.
    appLogError(QStringLiteral("first line\nsecond line\nthird line"));
    LogViewer viewer;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    viewer.saveToFile(path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.indexOf(QStringLiteral("earlier")) < text.indexOf(QStringLiteral("later")));
    QVERIFY(text.contains(QStringLiteral("[WARNING] later")));
    // The entries turn round; the lines inside one stay in their order.
    QVERIFY(text.indexOf(QStringLiteral("later")) < text.indexOf(QStringLiteral("first line")));
    QVERIFY(text.indexOf(QStringLiteral("first line")) <
            text.indexOf(QStringLiteral("second line")));
    QVERIFY(text.indexOf(QStringLiteral("second line")) <
            text.indexOf(QStringLiteral("third line")));
}

void TestLogViewer::keepsItsDarkColoursInTheLightTheme() {
    // Applied before the viewer is built, so colours taken from the theme would come out light in
    // the picture.
    Theme::instance()->apply(ThemeMode::light, QColor::fromRgba(0xFF2196F3));
    LogViewer viewer;
    viewer.resize(400, 300);
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // init() has emptied the log, so no entry is painted where the pixel is read: at 400 by 300
    // and a pixel ratio of 1 that is (200, 295).
    const QImage image = viewer.grab().toImage();
    // A pixel of the empty list area below the toolbar.
    QCOMPARE(image.pixelColor(image.width() / 2, image.height() - 5).rgba(),
             QColor::fromRgba(LogViewer::kBackgroundColor).rgba());
    QCOMPARE(viewer.palette().color(QPalette::WindowText).rgba(), LogViewer::kTextColor);
}

void TestLogViewer::dialogOpensAboveAnotherAndCloses() {
    auto choice = showChoiceDialog(QStringLiteral("Below"), QStringLiteral("stays"),
                                   {ButtonAction::closeWithoutValue(QStringLiteral("Close"))});
    // The dialog may open only once the event loop runs, so it is waited for before topmost() is
    // read.
    QTRY_COMPARE(DialogOverlay::openOverlays().size(), 1);
    DialogOverlay *below = DialogOverlay::topmost();

    DialogOverlay *viewer = openLogView(nullptr);
    QCOMPARE(DialogOverlay::topmost(), viewer);
    QCOMPARE(DialogOverlay::openOverlays().size(), 2);
    auto *screen = viewer->findChild<LogViewer *>();
    QVERIFY(screen);
    // The page is 1200 by 950, so there is room for more than 800 both ways; the bound has to come
    // from the dialog.
    QVERIFY(screen->width() <= 800 && screen->height() <= 800);

    appLogInfo(QStringLiteral("while open"));
    QTRY_COMPARE(screen->model()->index(0).data().toString(), QStringLiteral("while open"));

    QPushButton *close = nullptr;
    // Searches inside the viewer's overlay only, as the dialog below has a button with the same
    // text.
    for (QPushButton *button : viewer->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Close"))
            close = button;
    }
    QVERIFY(close);
    close->click();
    QTRY_VERIFY(viewer->isFinished());
    QTRY_COMPARE(DialogOverlay::topmost(), below);
    QVERIFY(!below->isFinished());
}

NIMBARA_TEST_GUI_MAIN(TestLogViewer)
#include "test_log_viewer.moc"
