#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/files/cut_copy_paste.h"
#include "core/files/file_operations.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/l10n/interface_language.h"
#include "core/rc/api.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/entry_dialogs/entry_dialogs.h"
#include "gui/explorer/explorer_view_operations.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_delegate.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_table.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/toast.h"

#include "support/gui/explorer_test_helpers.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

// Two lists over the alias remotes "src" and "dst" of a real rclone: drops, clipboard keys,
// the entry dialogs and the menu, each checked on disk.
class TestFileList : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    QWidget *m_window = nullptr;

    QString src(const QString &path = {}) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path = {}) const { return m_server.dstDir() + "/" + path; }

    // A list on the remote's top folder, shown in the test window, loaded.
    ExplorerListView *makeList(const QString &remote, int x = 0) {
        ExplorerFileList::Context context;
        context.rootItems = {RemoteItem(remote, QStringLiteral("alias"))};
        context.selectedRemoteItem = context.rootItems.first();
        context.operations = explorerEntryOperations();
        // As the explorer does: a reload (Retry too) lists the folder again.
        context.operations.onReload = [](QWidget *view, FileItemPtr folder) {
            if (auto *list = qobject_cast<ExplorerListView *>(view))
                list->reloadRequired(folder->Path);
        };
        context.parent = m_window;
        auto *list = new ExplorerListView(context);
        list->setGeometry(x, 0, 500, 560);
        list->show();
        load(list, [&] { list->setCurrentFolder(rootOf(remote)); });
        // The pointer is wherever the platform put it; each test moves it in explicitly.
        pointerInto(list, false);
        return list;
    }

    template <typename F> static void load(ExplorerListView *list, F &&start) {
        QSignalSpy loaded(list, &ExplorerListView::loaded);
        start();
        QVERIFY(loaded.wait(10000));
    }

    static int rowNamed(ExplorerListView *list, const QString &name) {
        const QList<FileItemPtr> &rows = list->model()->allRows();
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i)->Name == name)
                return i;
        }
        return -1;
    }

    static void select(ExplorerListView *list, const QStringList &names) {
        QList<FileItemPtr> items;
        for (const QString &name : names)
            items.append(list->model()->item(rowNamed(list, name)));
        list->model()->setSelection(items);
    }

    // Drops a drag of `items` on the list at the row named `onRow` (empty space when empty).
    static void drop(ExplorerListView *list, const QList<FileItemPtr> &items,
                     const QString &onRow = {}, Qt::KeyboardModifiers modifiers = {}) {
        QWidget *viewport = list->table()->viewport();
        const int row = onRow.isEmpty() ? -1 : rowNamed(list, onRow);
        const QPoint pos = row < 0
                               ? QPoint(200, viewport->height() - 5)
                               : list->table()->visualRect(list->model()->index(row, 0)).center();
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor(items));
        QDropEvent event(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                         modifiers);
        list->onDropEvent(&event, pos);
    }

    // A move with the primary button held.
    static void dragTo(QWidget *widget, const QPoint &pos) {
        QMouseEvent move(QEvent::MouseMove, pos, widget->mapToGlobal(pos), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    static void click(DialogOverlay *overlay, const QString &button) {
        auto *widget = overlay->findChild<QAbstractButton *>(button);
        QVERIFY2(widget, qPrintable(button));
        widget->click();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        // The program's own wiring: explorer operations and the key handler.
        installAppWiring();
        startupHooks().applicationCreated();
        m_server.useForRequests(QStringLiteral("test"));
        FileOperation::setJobMonitor(JobStatusNotifier::instance());
        m_window = new QWidget;
        m_window->resize(1010, 600);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase() {
        delete m_window;
        API::setConnectionSource({});
    }

    void init() {
        SettingsController::instance()->updateConfirmDragAndDrop(false);
        CutCopyPaste::instance()->clearItems();
        copyCutPasteStateProvider()->resetState();
        QDir(src()).removeRecursively();
        QDir(dst()).removeRecursively();
        RcloneServer::writeFile(src("a.txt"), "a");
        RcloneServer::writeFile(src("b.txt"), "bb");
        RcloneServer::writeFile(src("docs/inner.txt"), "inner");
        RcloneServer::writeFile(src("docs/old/keep.txt"), "keep");
        QDir().mkpath(dst());
    }

    void cleanup() {
        for (DialogOverlay *overlay : DialogOverlay::openOverlays())
            overlay->close();
        qDeleteAll(m_window->findChildren<ExplorerListView *>(Qt::FindDirectChildrenOnly));
    }

    void firstRowCountsAndOrder() {
        ExplorerListView *list = makeList("src");
        const QList<FileItemPtr> &rows = list->model()->allRows();
        QCOMPARE(rows.first()->Name, QString("."));
        QCOMPARE(rows.first()->Size, qint64(-1));
        QStringList names;
        for (const FileItemPtr &row : rows)
            names.append(row->Name);
        QCOMPARE(names, QStringList({".", "docs", "a.txt", "b.txt"}));
        QCOMPARE(list->summaryText(), QString("2 files, 1 folder, Total file size: 3 B"));

        // One level down the first row is "..", whose path is the top (empty).
        load(list, [&] { list->onDataRowDoubleTap(rowNamed(list, "docs")); });
        QCOMPARE(list->model()->item(0)->Name, QString(".."));
        QCOMPARE(list->model()->item(0)->Path, QString());
        QCOMPARE(list->currentFolder()->Path, QString("docs"));

        // A header sort re-reads the folder and keeps the first row first.
        load(list, [&] { list->sortBy(FileListModel::size, Qt::DescendingOrder); });
        QCOMPARE(list->model()->item(0)->Name, QString(".."));
        QCOMPARE(list->model()->item(1)->Name, QString("inner.txt"));
        QCOMPARE(list->model()->allRows().last()->Name, QString("old"));

        // A single click on ".." enters the parent.
        load(list, [&] { list->onDataRowSingleTap(0); });
        QCOMPARE(list->currentFolder()->Path, QString());
        QCOMPARE(list->model()->item(0)->Name, QString("."));
    }

    // A reload of the shown folder (a job that ended elsewhere on the remote, Reload, a new
    // sort) keeps what the user chose among the entries still there, also when a second reload
    // starts before the first is in; another folder starts with nothing chosen.
    void reloadKeepsWhatIsChosen() {
        ExplorerListView *list = makeList("src");
        const auto chosen = [&] {
            QStringList names;
            for (const FileItemPtr &item : list->model()->selection())
                names.append(item->Name);
            return names;
        };
        const QString top = list->currentFolder()->Path;
        select(list, {"b.txt", "docs"});
        QVERIFY(QFile::remove(src("b.txt")));
        RcloneServer::writeFile(src("c.txt"), "c");
        load(list, [&] {
            list->reloadRequired(top);
            // The rows stay to be read and chosen until the new ones are in.
            QVERIFY(!list->isLoading());
            QVERIFY(rowNamed(list, "b.txt") > 0);
            select(list, {"a.txt", "b.txt", "docs"});
        });
        QCOMPARE(chosen(), (QStringList{"a.txt", "docs"}));
        QVERIFY(rowNamed(list, "c.txt") > 0);
        QCOMPARE(rowNamed(list, "b.txt"), -1);

        select(list, {"c.txt", "a.txt"});
        load(list, [&] { list->sortBy(FileListModel::size, Qt::DescendingOrder); });
        QCOMPARE(chosen(), (QStringList{"c.txt", "a.txt"}));
        load(list, [&] {
            list->reloadRequired(top);
            list->reloadRequired(top);
        });
        QCOMPARE(chosen(), (QStringList{"c.txt", "a.txt"}));

        load(list, [&] { list->onDataRowDoubleTap(rowNamed(list, "docs")); });
        QVERIFY(chosen().isEmpty());
        load(list, [&] { list->onDataRowSingleTap(0); });
        QVERIFY(chosen().isEmpty());

        // A long folder reloaded stays scrolled where the user left it.
        for (int i = 0; i < 300; ++i)
            RcloneServer::writeFile(src(QStringLiteral("long/f%1.txt").arg(i, 3, 10, QChar('0'))),
                                    "f");
        load(list, [&] { list->reloadRequired(top); });
        load(list, [&] { list->onDataRowDoubleTap(rowNamed(list, "long")); });
        QTRY_VERIFY(!list->model()->isFilling());
        QScrollBar *bar = list->table()->verticalScrollBar();
        QVERIFY(bar->maximum() > 100);
        bar->setValue(bar->maximum() / 2);
        const int scrolled = bar->value();
        load(list, [&] { list->reloadRequired(QStringLiteral("long")); });
        QTRY_COMPARE(bar->value(), scrolled);
    }

    // A double-click on ".." goes up one level: its first click enters the parent, and its
    // second press, which lands on the parent's own first row, does nothing more. At the top that
    // row is ".", which never becomes the folder pasted or dropped into.
    void doubleClickOnParentRowGoesUpOneLevel() {
        ExplorerListView *list = makeList("src");
        load(list, [&] { list->onDataRowDoubleTap(rowNamed(list, "docs")); });
        load(list, [&] { list->onDataRowDoubleTap(rowNamed(list, "old")); });
        QCOMPARE(list->currentFolder()->Path, QString("docs/old"));
        QWidget *viewport = list->table()->viewport();
        const QPoint first = list->table()->visualRect(list->model()->index(0, 2)).center();
        // As a window system delivers a double-click: press, release, double-click, release.
        const auto doubleClick = [&] {
            load(list, [&] {
                QTest::mousePress(viewport, Qt::LeftButton, {}, first);
                QTest::mouseRelease(viewport, Qt::LeftButton, {}, first);
            });
            QMouseEvent dbl(QEvent::MouseButtonDblClick, first, viewport->mapToGlobal(first),
                            Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &dbl);
            QTest::mouseRelease(viewport, Qt::LeftButton, {}, first);
        };
        doubleClick();
        QCOMPARE(list->currentFolder()->Path, QString("docs"));
        QVERIFY(!list->isLoading());
        QCOMPARE(list->model()->item(0)->Name, QString(".."));
        doubleClick();
        QCOMPARE(list->currentFolder()->Path, QString());
        QVERIFY(!list->isLoading());
        QCOMPARE(list->model()->item(0)->Name, QString("."));
        QVERIFY(list->currentFolder()->Name != QLatin1String("."));
        // A double-click on "." itself stays where it is.
        QMouseEvent dbl(QEvent::MouseButtonDblClick, first, viewport->mapToGlobal(first),
                        Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dbl);
        QCOMPARE(list->currentFolder()->Path, QString());
        QVERIFY(!list->isLoading());

        // The top folder takes a paste and a drop.
        RcloneServer::writeFile(dst("p.txt"), "p");
        RcloneServer::writeFile(dst("d.txt"), "d");
        ExplorerListView *other = makeList("dst", 505);
        select(other, {"p.txt"});
        CutCopyPaste::instance()->setItems(other->selectedItems(), false);
        list->model()->setSelection({});
        QVERIFY(list->pasteItems());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src("p.txt")), 15000);
        select(other, {"d.txt"});
        drop(list, other->selectedItems(), ".");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src("d.txt")), 15000);
        QVERIFY(!Toast::current(list));
    }

    // A folder that cannot be listed shows the server's reason and a Retry, never an empty
    // folder; a refusal is not asked again, so the page comes at once.
    void listingFailureShowsReasonAndRetry() {
        ExplorerListView *list = makeList("src");
        FileItemPtr missing = rootOf("src");
        missing->Path = QStringLiteral("later");
        missing->Name = QStringLiteral("later");
        QElapsedTimer timer;
        timer.start();
        load(list, [&] { list->setCurrentFolder(missing); });
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY2(list->listingFailure().contains("not found"), qPrintable(list->listingFailure()));
        auto *page = list->findChild<QWidget *>("listingFailurePage");
        QVERIFY(page && page->isVisible());
        QCOMPARE(list->findChild<QLabel *>("listingFailureReason")->text(), list->listingFailure());
        QVERIFY(!list->findChild<QLabel *>("listingFailureTitle")->text().isEmpty());
        auto *retry = list->findChild<QPushButton *>("retryListingButton");
        QVERIFY(retry && retry->isVisible());
        QCOMPARE(list->model()->allRows().size(), 0);

        RcloneServer::writeFile(src("later/now.txt"), "now");
        load(list, [&] { retry->click(); });
        QVERIFY(list->listingFailure().isEmpty());
        QVERIFY(!page->isVisible());
        QVERIFY(rowNamed(list, "now.txt") > 0);
    }

    // A narrow list keeps its names wider than its dates: the dates drop their time, which the
    // cell's tooltip still gives, under a short title whose tooltip is the whole one; a wide
    // list shows the whole date. Languages with long date titles included.
    void narrowListGivesNamesTheRoom_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("shortDates");
        QTest::addColumn<QString>("locale");
        QTest::newRow("narrow, as at 1024x768") << 330 << true << "en";
        QTest::newRow("narrow, French") << 330 << true << "fr";
        QTest::newRow("narrow, German") << 330 << true << "de";
        QTest::newRow("narrow, Spanish") << 330 << true << "es";
        QTest::newRow("wide") << 900 << false << "en";
        QTest::newRow("wide, French") << 900 << false << "fr";
    }

    void narrowListGivesNamesTheRoom() {
        QFETCH(int, width);
        QFETCH(bool, shortDates);
        QFETCH(QString, locale);
        InterfaceLanguage::set(QLocale(locale));
        const auto english = qScopeGuard([] { InterfaceLanguage::set(QLocale(QLocale::English)); });
        ExplorerListView *list = makeList("src");
        list->resize(width, 560);
        QTRY_COMPARE(list->model()->shortDates(), shortDates);
        const QHeaderView *header = list->table()->header();
        QVERIFY(header->sectionSize(FileListModel::name) >
                header->sectionSize(FileListModel::dateModified));
        const int row = rowNamed(list, "a.txt");
        const QModelIndex date = list->model()->index(row, FileListModel::dateModified);
        const QString shown = date.data().toString();
        QCOMPARE(shown.contains(QLatin1Char(':')), !shortDates);
        QCOMPARE(date.data(Qt::ToolTipRole).toString().contains(QLatin1Char(':')), shortDates);
        // The title of the date column is shown whole.
        const QString title =
            list->model()->headerData(FileListModel::dateModified, Qt::Horizontal).toString();
        QVERIFY(header->fontMetrics().horizontalAdvance(title) <
                header->sectionSize(FileListModel::dateModified));
        const QString tip =
            list->model()
                ->headerData(FileListModel::dateModified, Qt::Horizontal, Qt::ToolTipRole)
                .toString();
        QCOMPARE(tip.isEmpty(), !shortDates);
    }

    void emptyFolderAndPresses() {
        RcloneServer::writeFile(src("docs/more.txt"), "m");
        ExplorerListView *list = makeList("src");
        select(list, {"a.txt", "b.txt"});
        // A press on the "." row or below the last row empties the selection; with Ctrl not.
        list->table()->viewport()->resize(500, 500);
        QTest::mousePress(list->table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          QPoint(300, 400));
        QTest::mouseRelease(list->table()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                            QPoint(300, 400));
        QCOMPARE(list->selectedItems().size(), 2);
        QTest::mousePress(list->table()->viewport(), Qt::LeftButton, {}, QPoint(300, 400));
        QTest::mouseRelease(list->table()->viewport(), Qt::LeftButton, {}, QPoint(300, 400));
        QVERIFY(list->selectedItems().isEmpty());

        // A click on a row's name selects it; the selection box takes the rows it crosses.
        const QRect b = list->table()->visualRect(list->model()->index(rowNamed(list, "b.txt"), 2));
        QTest::mouseClick(list->table()->viewport(), Qt::LeftButton, {}, b.center());
        QCOMPARE(list->selectedItems().size(), 1);
        QCOMPARE(list->selectedItems().first()->Name, QString("b.txt"));
        const QRect first = list->table()->visualRect(list->model()->index(0, 3));
        QTest::mousePress(list->table()->viewport(), Qt::LeftButton, {}, first.center());
        dragTo(list->table()->viewport(), first.center() + QPoint(0, 40));
        dragTo(list->table()->viewport(), b.center());
        QTest::mouseRelease(list->table()->viewport(), Qt::LeftButton, {}, b.center());
        QStringList boxed;
        for (const FileItemPtr &item : list->selectedItems())
            boxed.append(item->Name);
        QCOMPARE(boxed, QStringList({"docs", "a.txt", "b.txt"}));
    }

    // The row under the pointer is dimmed across its width, whichever cell the pointer is in,
    // and no longer once the pointer has left.
    void pointerDimsTheWholeRow() {
        ExplorerListView *list = makeList("src");
        QWidget *viewport = list->table()->viewport();
        const int a = rowNamed(list, "a.txt");
        const int b = rowNamed(list, "b.txt");
        const auto nameCellPixel = [&](int row) {
            const QRect cell = list->table()->visualRect(list->model()->index(row, 0));
            return viewport->grab().toImage().pixel(cell.right() - 3, cell.center().y());
        };
        QCOMPARE(nameCellPixel(a), nameCellPixel(b));
        const QPoint sizeCell =
            list->table()->visualRect(list->model()->index(a, FileListModel::size)).center();
        QTest::mouseMove(viewport, sizeCell);
        QTRY_VERIFY(nameCellPixel(a) != nameCellPixel(b));
        pointerInto(viewport, false);
        QTRY_COMPARE(nameCellPixel(a), nameCellPixel(b));
    }

    // Same remote moves, another remote copies, Ctrl (read from the drop) reverses it.
    void dropBetweenLists_data() {
        QTest::addColumn<QString>("targetRemote");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("copies");
        QTest::newRow("other remote copies") << "dst" << false << true;
        QTest::newRow("other remote with Ctrl moves") << "dst" << true << false;
        QTest::newRow("same remote moves") << "src" << false << false;
        QTest::newRow("same remote with Ctrl copies") << "src" << true << true;
    }

    void dropBetweenLists() {
        QFETCH(QString, targetRemote);
        QFETCH(bool, ctrl);
        QFETCH(bool, copies);
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = targetRemote == "src" ? from : makeList(targetRemote, 505);
        // On one remote the drop goes onto the folder row "docs/old"'s sibling "docs".
        select(from, {"a.txt", "b.txt"});
        const QList<FileItemPtr> items = from->selectedItems();
        const QString onRow = targetRemote == "src" ? "docs" : QString();
        drop(to, items, onRow, ctrl ? Qt::ControlModifier : Qt::NoModifier);
        const QString landed = targetRemote == "src" ? src("docs/") : dst();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(landed + "a.txt") && QFile::exists(landed + "b.txt"),
                                 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(src("a.txt")), copies, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(src("b.txt")), copies, 15000);
    }

    void refusedDropsStartNothing() {
        ExplorerListView *list = makeList("src");
        select(list, {"docs"});
        const QList<FileItemPtr> docs = list->selectedItems();
        // Onto itself (a row that refuses leaves the drop to the shown folder, which holds it).
        drop(list, docs, "docs");
        // Onto the "." row.
        drop(list, docs, ".");
        QTest::qWait(500);
        QVERIFY(QFile::exists(src("docs/inner.txt")));
        QVERIFY(!QFile::exists(src("docs/docs")));
        QCOMPARE(QDir(src()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
    }

    void dragFromTheListReachesItsOwnFolderRows() {
        // A drag starts over its own row, which refuses it; the table must still take the enter,
        // or it gets neither the moves towards a sibling folder nor the leave that clears the
        // red border.
        ExplorerListView *list = makeList("src");
        select(list, {"a.txt"});
        const QList<FileItemPtr> items = list->selectedItems();
        QWidget *viewport = list->table()->viewport();
        const auto centreOf = [list](const QString &name) {
            return list->table()
                ->visualRect(list->model()->index(rowNamed(list, name), 0))
                .center();
        };
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor(items));
        QDragEnterEvent enter(centreOf("a.txt"), Qt::CopyAction | Qt::MoveAction, mime.get(),
                              Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(list->isDragOver());
        QVERIFY(!list->isDropAccepted());

        QDragMoveEvent move(centreOf("docs"), Qt::CopyAction | Qt::MoveAction, mime.get(),
                            Qt::LeftButton, {});
        QApplication::sendEvent(viewport, &move);
        QVERIFY(move.isAccepted());
        QVERIFY(list->isDropAccepted());

        QDragLeaveEvent leave;
        QApplication::sendEvent(viewport, &leave);
        QVERIFY(!list->isDragOver());
    }

    // A "&" of the message table reads as itself on the check box, in German "Drag & Drop",
    // not as the mark of a shortcut ("Drag _Drop").
    void confirmationBoxShowsItsAmpersand() {
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        InterfaceLanguage::set(QLocale(QLocale::German));
        const auto english = qScopeGuard([] { InterfaceLanguage::set(QLocale(QLocale::English)); });
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        select(from, {"a.txt"});
        drop(to, from->selectedItems());
        QTRY_VERIFY(DialogOverlay::topmost());
        auto *box = DialogOverlay::topmost()->findChild<QCheckBox *>("confirmDragAndDropBox");
        QVERIFY(box);
        QVERIFY2(QKeySequence::mnemonic(box->text()).isEmpty(), qPrintable(box->text()));
        QCOMPARE(QString(box->text()).replace(QStringLiteral("&&"), QStringLiteral("&")),
                 AppLocalizations::of().settingsConfirmDragAndDrop());
        QVERIFY(AppLocalizations::of().settingsConfirmDragAndDrop().contains(QLatin1Char('&')));
        click(DialogOverlay::topmost(), "cancelButton");
    }

    void confirmationWhenSet() {
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        select(from, {"a.txt"});
        drop(to, from->selectedItems());
        QTRY_VERIFY(DialogOverlay::topmost());
        DialogOverlay *dialog = DialogOverlay::topmost();
        QVERIFY(dialog->findChild<QWidget *>("dropConfirmationDialog"));
        // Cancel is the secondary action, drawn as the theme's text button.
        auto *cancel = dialog->findChild<QPushButton *>("cancelButton");
        QVERIFY(cancel);
        QVERIFY(cancel->property("textButton").toBool());
        click(dialog, "cancelButton");
        QTest::qWait(500);
        QVERIFY(!QFile::exists(dst("a.txt")));

        drop(to, from->selectedItems());
        QTRY_VERIFY(DialogOverlay::topmost());
        dialog = DialogOverlay::topmost();
        // Clearing the box stores the setting at once; OK still performs this drop.
        dialog->findChild<QCheckBox *>("confirmDragAndDropBox")->setChecked(false);
        QVERIFY(!SettingsController::instance()->state().confirmDragAndDrop);
        click(dialog, "okButton");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QVERIFY(QFile::exists(src("a.txt")));
    }

    void clipboardKeys() {
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        pointerInto(from, true);

        // Nothing selected: the clipboard stays as it was and the flag is cleared.
        pressKeys(Qt::Key_C);
        QVERIFY(!CutCopyPaste::instance()->hasItems());
        QCOMPARE(copyCutPasteStateProvider()->state(), CopyCutPasteState());

        select(from, {"a.txt"});
        pressKeys(Qt::Key_C);
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        QVERIFY(!CutCopyPaste::instance()->isCut());
        QVERIFY(copyCutPasteStateProvider()->state().isCopyWaiting);
        QCOMPARE(from->borderColor(), QColor(0x43A047));
        // A later selection does not change what is on the clipboard.
        select(from, {"b.txt"});
        QCOMPARE(CutCopyPaste::instance()->items().first()->Name, QString("a.txt"));

        // Only the list under the pointer pastes.
        pointerInto(from, false);
        pointerInto(to, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QVERIFY(QFile::exists(src("a.txt")));
        // A copy stays on the clipboard, to be pasted again until the next cut or copy.
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        QVERIFY(!CutCopyPaste::instance()->isCut());
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());

        // Cut then paste moves, into the selected folder; a second paste does nothing.
        pointerInto(to, false);
        pointerInto(from, true);
        select(from, {"b.txt"});
        pressKeys(Qt::Key_X);
        QVERIFY(CutCopyPaste::instance()->isCut());
        select(from, {"docs"});
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src("docs/b.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("b.txt")), 15000);
        // A cut is spent once its move starts.
        QTRY_VERIFY_WITH_TIMEOUT(!CutCopyPaste::instance()->hasItems(), 15000);
        pressKeys(Qt::Key_V);
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());
        pointerInto(from, false);
    }

    // A menu or dialog that closed over a list took its leave event: the list was told the
    // pointer entered and never that it left. The keys go to the list the pointer is over now;
    // the stale one, asked first, neither takes them nor clears them.
    void keysFollowThePointerNotStaleEnterEvents() {
        ExplorerListView *stale = makeList("dst");
        ExplorerListView *from = makeList("src", 505);
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), stale->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(stale, &enter);
        pointerInto(from, true);
        select(from, {"a.txt"});
        pressKeys(Qt::Key_X);
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        QVERIFY(CutCopyPaste::instance()->isCut());
        QCOMPARE(CutCopyPaste::instance()->items().first()->Name, QString("a.txt"));
        QVERIFY(copyCutPasteStateProvider()->state().isCopyWaiting);
        // And the paste lands where the pointer is, not in the list that was entered last.
        pointerInto(from, false);
        pointerInto(stale, true);
        QEnterEvent again(QPointF(10, 10), QPointF(10, 10), from->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(from, &again);
        // The green frame marks where the paste goes, whatever enter event came last.
        QCOMPARE(stale->borderColor(), QColor(0x43A047));
        QCOMPARE(from->borderColor(), QColor(Qt::transparent));
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("a.txt")), 15000);
        pointerInto(stale, false);
    }

    void keyRules() {
        ExplorerListView *list = makeList("src");
        select(list, {"a.txt"});
        // Pointer over no list: the pressed flag waits, nothing is copied.
        pressKeys(Qt::Key_C);
        QVERIFY(copyCutPasteStateProvider()->state().isCopyPressed);
        QVERIFY(!CutCopyPaste::instance()->hasItems());
        copyCutPasteStateProvider()->resetState();

        // A text field with the focus keeps its own clipboard keys.
        ExplorerKeyHandler::handleKey(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, true);
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());

        // Through the real filter: a focused line edit swallows nothing but sets no flag.
        auto *field = new QLineEdit(m_window);
        field->show();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());
        delete field;

        // Without C, X, V: Ctrl alone is a key state, C alone nothing.
        ExplorerKeyHandler::handleKey(QEvent::KeyPress, Qt::Key_C, {}, false);
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());

        pointerInto(list, true);
        pressKeys(Qt::Key_C);
        QVERIFY(CutCopyPaste::instance()->hasItems());
        // Escape that closes a menu or a dialog, or is pressed outside the explorer's lists,
        // leaves the clipboard alone.
        ExplorerKeyHandler::handleKey(QEvent::KeyPress, Qt::Key_Escape, {}, false);
        QVERIFY(CutCopyPaste::instance()->hasItems());
        QMenu menu(list);
        menu.addAction(QStringLiteral("entry"));
        menu.popup(list->mapToGlobal(QPoint(20, 20)));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));
        QTest::keyClick(&menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu.isVisible());
        QVERIFY(CutCopyPaste::instance()->hasItems());
        auto *outside = new QLineEdit(m_window);
        outside->show();
        QTest::keyClick(outside, Qt::Key_Escape);
        delete outside;
        QVERIFY(CutCopyPaste::instance()->hasItems());
        // Escape in a list empties the clipboard and clears the flags; a paste then does nothing.
        // A key event of its own (a test's key events all carry the same time).
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        escape.setTimestamp(QDateTime::currentMSecsSinceEpoch());
        QApplication::sendEvent(list->table()->viewport(), &escape);
        QVERIFY(!CutCopyPaste::instance()->hasItems());
        QCOMPARE(copyCutPasteStateProvider()->state(), CopyCutPasteState());
        QVERIFY(!list->pasteItems());
        pointerInto(list, false);
    }

    void pasteIntoItselfIsRefused() {
        ExplorerListView *list = makeList("src");
        select(list, {"docs"});
        CutCopyPaste::instance()->setItems(list->selectedItems(), true);
        // The first selected item is the folder itself.
        QVERIFY(!list->pasteItems());
        QVERIFY(CutCopyPaste::instance()->hasItems());
        QVERIFY(Toast::current(list));
        QTest::qWait(300);
        QVERIFY(QFile::exists(src("docs/inner.txt")));
    }

    // The menu's Paste asks as Ctrl+V does; Cancel keeps the clipboard; a cut, once moved, is
    // spent and no longer offered.
    void menuPasteAsksAndSpendsACut() {
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        select(from, {"a.txt"});
        std::unique_ptr<QMenu> menu(from->buildContextMenu(nullptr));
        menu->findChild<QAction *>("cut")->trigger();
        for (const char *button : {"cancelButton", "okButton"}) {
            std::unique_ptr<QMenu> target(to->buildContextMenu(nullptr));
            target->findChild<QAction *>("paste")->trigger();
            QTRY_VERIFY(DialogOverlay::topmost());
            QVERIFY(DialogOverlay::topmost()->findChild<QWidget *>("dropConfirmationDialog"));
            click(DialogOverlay::topmost(), button);
            QTRY_VERIFY(!DialogOverlay::topmost());
            if (QByteArray(button) == "cancelButton") {
                QCOMPARE(CutCopyPaste::instance()->count(), 1);
                QVERIFY(CutCopyPaste::instance()->isCut());
                QVERIFY(QFile::exists(src("a.txt")));
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("a.txt")), 15000);
        QTRY_VERIFY(!CutCopyPaste::instance()->hasItems());
        std::unique_ptr<QMenu> after(to->buildContextMenu(nullptr));
        QVERIFY(!after->findChild<QAction *>("paste"));
    }

    // Ctrl+V then Cancel keeps a copy on the clipboard; it is pasted again, twice.
    void cancelledKeyPasteKeepsTheCopy() {
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        pointerInto(from, true);
        select(from, {"a.txt"});
        pressKeys(Qt::Key_C);
        pointerInto(from, false);
        pointerInto(to, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY(DialogOverlay::topmost());
        click(DialogOverlay::topmost(), "cancelButton");
        QTRY_VERIFY(!DialogOverlay::topmost());
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        QVERIFY(!QFile::exists(dst("a.txt")));

        // The pointer went to the dialog; it comes back to the target (leaving the source,
        // which the window may have said it entered when the dialog closed).
        pointerInto(from, false);
        pointerInto(to, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY(DialogOverlay::topmost());
        click(DialogOverlay::topmost(), "okButton");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        // Into a folder of the target as well: the same entry a second time.
        SettingsController::instance()->updateConfirmDragAndDrop(false);
        QDir().mkpath(dst("again"));
        load(to, [&] { to->reload(); });
        select(to, {"again"});
        pointerInto(from, false);
        pointerInto(to, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("again/a.txt")), 15000);
        QVERIFY(QFile::exists(src("a.txt")));
        pointerInto(to, false);
    }

    void menuEntries_data() {
        QTest::addColumn<QString>("clicked"); // row name, empty for the background menu
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<bool>("clipboard");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("file row") << "a.txt" << QStringList{} << false
                                  << QStringList{"download", "upload", "cut",       "copy",
                                                 "delete",   "rename", "newFolder", "reload"};
        QTest::newRow("folder row with clipboard")
            << "docs" << QStringList{} << true
            << QStringList{"download", "upload", "cut",       "copy",    "paste",
                           "delete",   "rename", "newFolder", "getSize", "reload"};
        QTest::newRow("empty space")
            << "" << QStringList{} << true << QStringList{"upload", "paste", "newFolder", "reload"};
        QTest::newRow("empty space, three selected")
            << "" << QStringList{"a.txt", "b.txt", "docs"} << false
            << QStringList{"download", "upload", "cut", "copy", "delete", "newFolder", "reload"};
        // The shown folder: copied and downloaded, never cut, deleted or renamed.
        QTest::newRow("the dot row")
            << "." << QStringList{} << false
            << QStringList{"download", "upload", "copy", "newFolder", "getSize", "reload"};
    }

    void menuEntries() {
        QFETCH(QString, clicked);
        QFETCH(QStringList, selected);
        QFETCH(bool, clipboard);
        QFETCH(QStringList, entries);
        ExplorerListView *list = makeList("src");
        select(list, selected);
        if (clipboard)
            CutCopyPaste::instance()->setItems({list->model()->item(1)}, false);
        const FileItemPtr row =
            clicked.isEmpty() ? nullptr : list->model()->item(rowNamed(list, clicked));
        std::unique_ptr<QMenu> menu(list->buildContextMenu(row));
        QStringList names;
        for (QAction *action : menu->actions())
            names.append(action->objectName());
        QCOMPARE(names, entries);
        if (selected.size() == 3) {
            QCOMPARE(menu->findChild<QAction *>("cut")->text(), QString("Cut 3 item(s)"));
            QCOMPARE(menu->findChild<QAction *>("delete")->text(), QString("Delete 3 item(s)"));
        }
    }

    // The "." row's Copy puts the shown folder on the clipboard under its remote's name; a paste
    // into another remote brings its whole content there in a folder of that name.
    void dotRowCopiesTheShownFolder() {
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        const FileItemPtr dot = from->model()->item(rowNamed(from, "."));
        std::unique_ptr<QMenu> menu(from->buildContextMenu(dot));
        menu->findChild<QAction *>("copy")->trigger();
        QCOMPARE(CutCopyPaste::instance()->count(), 1);
        const FileItemPtr copied = CutCopyPaste::instance()->items().first();
        QCOMPARE(copied->Name, QString("src"));
        QVERIFY(copied->IsDir);
        QCOMPARE(copied->Path, QString());
        // The list's own rows are untouched.
        QCOMPARE(dot->Name, QString("."));
        std::unique_ptr<QMenu> target(to->buildContextMenu(nullptr));
        target->findChild<QAction *>("paste")->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("src/a.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("src/docs/old/keep.txt")), 15000);
        QVERIFY(QFile::exists(src("a.txt")));
    }

    void createRenameDelete() {
        ExplorerListView *list = makeList("src");
        // New folder: blanks around the name are dropped; Cancel creates nothing.
        DialogOverlay *dialog = EntryDialogs::onCreateDirectory(list, list->currentFolder());
        dialog->findChild<QLineEdit *>("entryNameField")->setText("  fresh  ");
        QTest::keyClick(dialog->findChild<QLineEdit *>("entryNameField"), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(QDir(src("fresh")).exists(), 15000);
        dialog = EntryDialogs::onCreateDirectory(list, list->currentFolder());
        dialog->findChild<QLineEdit *>("entryNameField")->setText("never");
        click(dialog, "cancelButton");

        // Rename: the whole name starts selected; the new name lands on disk.
        const FileItemPtr a = list->model()->item(rowNamed(list, "a.txt"));
        dialog = EntryDialogs::onRename(list, a);
        auto *field = dialog->findChild<QLineEdit *>("entryNameField");
        QCOMPARE(field->selectedText(), QString("a.txt"));
        field->setText("renamed.txt");
        click(dialog, "renameButton");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src("renamed.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("a.txt")), 15000);

        // A name the folder already holds is refused with a message; the spinner ends.
        const FileItemPtr b = list->model()->item(rowNamed(list, "b.txt"));
        dialog = EntryDialogs::onRename(list, b);
        dialog->findChild<QLineEdit *>("entryNameField")->setText("docs");
        click(dialog, "renameButton");
        QTRY_VERIFY_WITH_TIMEOUT(Toast::current(list), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading(), 10000);
        QVERIFY(QFile::exists(src("b.txt")));

        // Delete: a click beside the dialog deletes nothing; Delete does.
        dialog = EntryDialogs::onDelete(list, {b});
        dialog->dismiss();
        QTest::qWait(300);
        QVERIFY(QFile::exists(src("b.txt")));
        dialog = EntryDialogs::onDelete(list, {b, list->model()->item(rowNamed(list, "docs"))});
        click(dialog, "deleteButton");
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("b.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QDir(src("docs")).exists(), 15000);
        QVERIFY(QDir(src("fresh")).exists());
        QVERIFY(!QDir(src("never")).exists());
    }

    void focusAfterDropLeavesNoCurrentRow() {
        // The list held the focus before the drag; the confirmation hands it back on closing.
        // That focus must not make the first row the view's current one, which the style frames
        // in a tint that stays until something else is clicked.
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        ExplorerListView *from = makeList("src");
        ExplorerListView *to = makeList("dst", 505);
        FileListTable *table = to->table();
        const QRect firstRow(0, table->visualRect(to->model()->index(0, 0)).top(),
                             table->viewport()->width(), FileListDelegate::kRowHeight);
        const QImage plain = table->viewport()->grab(firstRow).toImage();

        table->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(table->hasFocus());
        select(from, {"a.txt"});
        drop(to, from->selectedItems());
        QTRY_VERIFY(DialogOverlay::topmost());
        click(DialogOverlay::topmost(), "okButton");
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("a.txt")), 15000);
        QTRY_VERIFY(!DialogOverlay::topmost());
        if (!table->hasFocus())
            table->setFocus(Qt::ActiveWindowFocusReason);
        QTRY_VERIFY(table->hasFocus());
        QVERIFY(!table->currentIndex().isValid());
        QCOMPARE(table->viewport()->grab(firstRow).toImage(), plain);
    }

    void desktopDropUploads() {
        ExplorerListView *list = makeList("dst");
        const QString local = m_server.rootDir() + "/desktop/photo.jpg";
        RcloneServer::writeFile(local, "jpeg");
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(local)});
        QDropEvent event(QPoint(100, 300), Qt::CopyAction, &mime, Qt::LeftButton, {});
        list->onDropEvent(&event, QPoint(100, 300));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("photo.jpg")), 15000);
        QVERIFY(QFile::exists(local));
    }
};

NIMBARA_TEST_GUI_MAIN(TestFileList)
#include "test_file_list.moc"
