/*
 * Drives the remote-folder picker with real mouse clicks and compares its state, and the result it
 * hands back, with a folder tree written to disk for a real rclone server. A typical test opens
 * the dialog, waits until it is idle, clicks in the remote list, tree, file table or header, waits
 * again and then checks. The waits are essential because listings arrive asynchronously. Server,
 * host widget and the loaded remote list are shared by the tests, while the listing cache is
 * emptied before each test and open dialogs are closed after it.
 */
#include "core/files/folder_listing.h"
#include "core/model/connection_info.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/picker/browse_remote_folder_dialog.h"
#include "gui/picker/picker_file_table_model.h"
#include "gui/picker/picker_local_roots.h"
#include "gui/picker/picker_remote_list_model.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/picker/remote_folder_tree_view.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QHeaderView>
#include <QJsonObject>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTableView>
#include <QTest>

using namespace nimbara::test;

// Test data columns travel as QVariant, so the type has to be known to the meta-type system for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

// The remote-folder picker against a real rclone: opening a path, choosing remotes, folders and
// files, the file area's filter and sorting, scrolling to the selection, and the results.
class TestBrowseRemoteFolderDialog : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    QWidget *m_host = nullptr;

    using Arguments = BrowseRemoteFolderDialog::Arguments;

    // Looks the remote up in the shared list, so that list must be loaded first. An unknown name
    // gives a plain alias item instead of a dereferenced empty optional.
    static RemoteItem remote(const QString &name) {
        const auto item = FetchRemoteList::instance()->getRemoteItem(name);
        return item ? *item : RemoteItem(name, QStringLiteral("alias"));
    }

    // Returns as soon as the dialog exists, before its listings are in; follow it with waitIdle().
    // The given roots come before the server's remotes in the list.
    BrowseRemoteFolderDialog *openPicker(Arguments arguments, const QList<RemoteItem> &roots = {}) {
        BrowseRemoteFolderDialog *dialog =
            BrowseRemoteFolderDialog::open(std::move(arguments), roots, m_host);
        return dialog;
    }

    // The fixed 20 ms come first because a dialog that has not begun its walk can look idle as
    // well. False means it was still busy after another 10 seconds.
    static bool waitIdle(BrowseRemoteFolderDialog *dialog) {
        // The walk starts after the first frame.
        QTest::qWait(20);
        return QTest::qWaitFor([dialog] { return dialog->isIdle(); }, 10000);
    }

    // Keeps the order of the items, so comparing the names checks sorting along with content.
    static QStringList names(const QList<FileItemPtr> &items) {
        QStringList result;
        for (const FileItemPtr &item : items)
            result.append(item->Name);
        return result;
    }

    // Searches the rows the model holds now, at every depth. A folder that has not been listed is
    // not found and counts as collapsed; the path "" stands for the top folder's own row.
    static bool isExpanded(BrowseRemoteFolderDialog *dialog, const QString &path) {
        RemoteFolderTreeModel *model = dialog->treeModel();
        QModelIndex found;
        // A lambda cannot call itself by name through auto, hence the std::function. It captures
        // by reference, so the recursive calls share one result.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                if (model->itemAt(index)->Path == path)
                    found = index;
                walk(index);
            }
        };
        walk({});
        return found.isValid() && dialog->treeView()->isExpanded(found);
    }

    // Gives an invalid index for a folder not listed yet. A valid one should be used at once,
    // since a plain QModelIndex does not follow later changes to the model.
    static QModelIndex treeIndexOf(BrowseRemoteFolderDialog *dialog, const QString &path) {
        RemoteFolderTreeModel *model = dialog->treeModel();
        QModelIndex found;
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                if (model->itemAt(index)->Path == path)
                    found = index;
                walk(index);
            }
        };
        walk({});
        return found;
    }

    static void clickTree(BrowseRemoteFolderDialog *dialog, const QString &path) {
        const QModelIndex index = treeIndexOf(dialog, path);
        // A failed check in a helper leaves only the helper: the test is marked as failed, yet the
        // calling test function carries on with its next line.
        QVERIFY2(index.isValid(), qPrintable(path));
        // A row outside the viewport has a rectangle outside it too, and the click would miss, so
        // the row is brought into view first.
        dialog->treeView()->scrollTo(index);
        const QRect rect = dialog->treeView()->visualRect(index);
        // The point 30 pixels into the row lies on the name's side; the expand arrow sits left of
        // this rectangle, where clickArrow() aims.
        QTest::mouseClick(dialog->treeView()->viewport(), Qt::LeftButton, {},
                          rect.topLeft() + QPoint(30, rect.height() / 2));
    }

    static void clickArrow(BrowseRemoteFolderDialog *dialog, const QString &path) {
        const QModelIndex index = treeIndexOf(dialog, path);
        QVERIFY2(index.isValid(), qPrintable(path));
        const QRect rect = dialog->treeView()->visualRect(index);
        // The arrow's centre is half an indent left of the item's rectangle. There is no scrolling
        // here, so the row must already be in view.
        QTest::mouseClick(
            dialog->treeView()->viewport(), Qt::LeftButton, {},
            QPoint(rect.left() - RemoteFolderTreeView::kIndent / 2, rect.center().y()));
    }

    static void clickFileRow(BrowseRemoteFolderDialog *dialog, const QString &name) {
        // The position in fileList() is used as the table row, which holds because both keep the
        // same order; sortsFileTableWithoutAskingAgain() checks that.
        const int row = int(names(dialog->fileList()).indexOf(name));
        QVERIFY2(row >= 0, qPrintable(name));
        QTableView *view = dialog->fileTableView();
        const QRect rect = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    }

    static void clickHeader(BrowseRemoteFolderDialog *dialog, int section) {
        QHeaderView *header = dialog->fileTableView()->horizontalHeader();
        // Aims at the middle of the section, away from the edges where a press would start a
        // column resize. A section at 200 that is 80 wide is clicked at 240.
        const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    }

    // The recorded commands add up over the server's life, so only the difference between two
    // readings means anything.
    int listCalls() const { return int(m_server.calledCommands().count("operations/list")); }

    static void closeAll() {
        // The topmost overlay is asked for again on each turn, since closing one changes which is
        // on top. The short wait afterwards lets the event loop finish pending deletions.
        while (DialogOverlay *top = DialogOverlay::topmost())
            top->close();
        QTest::qWait(10);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        m_server.useForRequests(QStringLiteral("test"));
        const ConnectionInfo connection = m_server.connection(QStringLiteral("test"));
        // Must succeed before the tests run, because remote() and the picker both read this shared
        // list.
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails(connection)));

        const QString src = m_server.srcDir();
        RcloneServer::writeFile(src + "/photos/2020/a.txt", "a");
        RcloneServer::writeFile(src + "/photos/2020/summer/beach.jpg", "b");
        QDir().mkpath(src + "/photos/2021");
        // A neighbour whose name is the beginning of "photos": the walk has to match whole names
        // to end up in the right folder.
        QDir().mkpath(src + "/photo");
        RcloneServer::writeFile(src + "/docs/a.json", "{}");
        // The upper-case ending tests that the filter ignores case, and the capital B where such a
        // name is sorted.
        RcloneServer::writeFile(src + "/docs/B.JSON", "[]");
        RcloneServer::writeFile(src + "/docs/notes.txt", "n");
        // The files in docs hold 2, 2, 1, 3000 and 10 bytes, so notes.txt is the only smallest and
        // big.bin the only largest; the size sort can be checked by its ends.
        RcloneServer::writeFile(src + "/docs/big.bin", QByteArray(3000, 'x'));
        RcloneServer::writeFile(src + "/docs/small.bin", QByteArray(10, 'x'));
        QDir().mkpath(src + "/docs/sub");
        QDir().mkpath(src + "/empty");
        // The number is padded to two digits, 3 giving "d03", so sorting by name equals counting.
        // That puts d10 in eleventh place, which scrollsToSelection() relies on.
        for (int i = 0; i < 30; ++i)
            QDir().mkpath(m_server.dstDir() + QStringLiteral("/d%1").arg(i, 2, 10, QChar('0')));
        QDir().mkpath(m_server.dstDir() + "/d10/inner");

        m_host = new QWidget;
        m_host->resize(1400, 900);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    void cleanupTestCase() {
        // Dialogs are opened on the host widget, so they are closed before it is deleted.
        closeAll();
        delete m_host;
        picker_local_roots::setSource({});
        API::setConnectionSource({});
    }

    // Without this a listing cached by an earlier test could answer, and the result would depend
    // on the order of the tests.
    void init() { folder_listing::clearCache(); }
    void cleanup() { closeAll(); }

    // Opening with a path walks the tree down and chooses its last folder; a segment that names
    // no folder stops the walk at the not-found marker and chooses nothing.
    void opensInitialPath_data() {
        QTest::addColumn<std::optional<QString>>("initPath");
        QTest::addColumn<std::optional<QString>>("chosenPath");
        QTest::addColumn<QStringList>("expanded");
        QTest::addColumn<bool>("notFound");
        QTest::newRow("nested") << std::optional<QString>("photos/2020")
                                << std::optional<QString>("photos/2020")
                                << QStringList{"", "photos", "photos/2020"} << false;
        // The text after the last slash is an empty name. The walk opens photos and 2020, finds no
        // folder for that name, and so chooses nothing although both folders exist.
        QTest::newRow("trailing slash")
            << std::optional<QString>("photos/2020/") << std::optional<QString>()
            << QStringList{"", "photos", "photos/2020"} << true;
        // Here the empty name comes first, so the walk stops at the top and photos is never
        // opened.
        QTest::newRow("leading slash") << std::optional<QString>("/photos")
                                       << std::optional<QString>() << QStringList{""} << true;
        // The walk opens photos and stops at 1999; x is never looked up.
        QTest::newRow("missing segment")
            << std::optional<QString>("photos/1999/x") << std::optional<QString>()
            << QStringList{"", "photos"} << true;
        // An empty path and a missing path are different requests: the first names the top folder
        // and enables OK, the second leaves the choice open.
        QTest::newRow("empty path chooses the top")
            << std::optional<QString>("") << std::optional<QString>("") << QStringList{""} << false;
        QTest::newRow("no path chooses nothing")
            << std::optional<QString>() << std::optional<QString>() << QStringList{""} << false;
    }

    void opensInitialPath() {
        QFETCH(std::optional<QString>, initPath);
        QFETCH(std::optional<QString>, chosenPath);
        QFETCH(QStringList, expanded);
        QFETCH(bool, notFound);

        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = initPath;
        BrowseRemoteFolderDialog *dialog = openPicker(arguments);
        QVERIFY(dialog);
        // Attached before the walk adds its rows, so each change the walk makes to the model is
        // checked for consistency and reported as a test failure.
        QAbstractItemModelTester tester(dialog->treeModel(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QVERIFY(waitIdle(dialog));

        // Mapped to an optional because the top folder's path is "": comparing plain strings could
        // not tell it from no choice.
        QCOMPARE(dialog->selectedFolder() ? std::optional(dialog->selectedFolder()->Path)
                                          : std::nullopt,
                 chosenPath);
        QCOMPARE(dialog->isOkEnabled(), chosenPath.has_value());
        QCOMPARE(dialog->okButton()->isEnabled(), chosenPath.has_value());
        for (const QString &path : expanded)
            QVERIFY2(isExpanded(dialog, path), qPrintable(path));
        // Compared by identity: the one shared marker, not a look-alike.
        QCOMPARE(dialog->pathWalkStop() == kErrorFileItem, notFound);
        QVERIFY(!dialog->isFileAreaShown());
        // Only folders go into the tree.
        const auto top = dialog->treeModel()->childrenOf(*dialog->rootFolder());
        QVERIFY(top);
        QCOMPARE(names(*top).contains("photos"), true);
        for (const FileItemPtr &item : *top)
            QVERIFY(item->IsDir);
    }

    // Opened before the shared remote list has loaded (right after start), the picker shows the
    // server's remotes once they arrive, after its local roots, keeping the chosen remote.
    void remotesArriveAfterOpening() {
        Arguments arguments;
        arguments.remoteItem = remote("src");
        const QList<RemoteItem> roots{
            RemoteItem(QStringLiteral("Local Disk"), QStringLiteral("local"))};
        BrowseRemoteFolderDialog *dialog = openPicker(arguments, roots);
        QVERIFY(dialog);
        QVERIFY(waitIdle(dialog));
        // Counts the local root as well. Later checks are relative to this number, so they do not
        // depend on how many remotes the server starts with.
        const int before = int(dialog->remoteItems().size());

        m_server.call(QStringLiteral("config/create"),
                      {{"name", "late"},
                       {"type", "alias"},
                       {"parameters", QJsonObject{{"remote", m_server.srcDir()}}}});
        const ConnectionInfo connection = m_server.connection(QStringLiteral("test"));
        // Creating the remote on the server changes nothing in the picker by itself; this refetch
        // updates the shared list that the open dialog follows.
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails(connection)));

        QTRY_COMPARE(int(dialog->remoteItems().size()), before + 1);
        QCOMPARE(dialog->remoteItems().first().remoteName, QStringLiteral("Local Disk"));
        QStringList shown;
        for (const RemoteItem &item : dialog->remoteItems())
            shown.append(item.remoteName);
        QVERIFY2(shown.contains("late"), qPrintable(shown.join(',')));
        // The view's model is checked as well as the dialog's own list, since both must follow the
        // update.
        QCOMPARE(dialog->remoteListView()->model()->rowCount(), before + 1);
        QCOMPARE(dialog->selectedRemote()->remoteName, QStringLiteral("src"));

        // Takes the extra remote away again so later tests find the original list, and shows that
        // an open picker also drops remotes that vanish.
        m_server.call(QStringLiteral("config/delete"), {{"name", "late"}});
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails(connection)));
        QTRY_COMPARE(int(dialog->remoteItems().size()), before);
    }

    // The whole path through pick(): the caller gets the chosen folder with its remote and path.
    void pickReturnsNestedFolder() {
        // An empty source keeps the machine's own folders out of the list, so the test runs alike
        // everywhere.
        picker_local_roots::setSource([]() -> QCoro::Task<QList<RemoteItem>> { co_return {}; });
        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = QStringLiteral("photos");
        // The task starts running at once and stays suspended until the dialog finishes. It yields
        // only the result, so the dialog has to be fetched from the topmost overlay.
        auto task = BrowseRemoteFolderDialog::pick(arguments, m_host);
        QVERIFY(QTest::qWaitFor([] { return DialogOverlay::topmost() != nullptr; }, 5000));
        auto *dialog =
            qobject_cast<BrowseRemoteFolderDialog *>(DialogOverlay::topmost()->content());
        QVERIFY(dialog);
        QVERIFY(waitIdle(dialog));
        // The user opens 2020 by its arrow and picks summer.
        clickArrow(dialog, "photos/2020");
        QVERIFY(waitIdle(dialog));
        QVERIFY(isExpanded(dialog, "photos/2020"));
        // The arrow only opens; choosing is the name's job.
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("photos"));
        clickTree(dialog, "photos/2020/summer");
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("photos/2020/summer"));
        QVERIFY(dialog->userSelected());
        // Kept before OK is clicked, because afterwards the dialog should no longer be asked for
        // its selection.
        const FileItemPtr chosen = dialog->selectedFolder();
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        const FileItemPtr result = QCoro::waitFor(std::move(task));
        QVERIFY(result);
        QCOMPARE(result, chosen);
        QCOMPARE(result->Remote, std::optional<QString>("src"));
        QCOMPARE(result->Path, QStringLiteral("photos/2020/summer"));
        QVERIFY(result->IsDir);
        picker_local_roots::setSource({});
    }

    void cancelAndCloseGiveNoResult_data() {
        QTest::addColumn<QString>("button");
        // The values are object names for findChild(), not the texts on the buttons.
        QTest::newRow("cancel") << "cancelButton";
        QTest::newRow("close") << "closeButton";
    }

    void cancelAndCloseGiveNoResult() {
        QFETCH(QString, button);
        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = QStringLiteral("photos");
        BrowseRemoteFolderDialog *dialog = openPicker(arguments);
        QVERIFY(waitIdle(dialog));
        // A folder is chosen beforehand, so the empty result below can only come from how the
        // dialog was closed.
        QVERIFY(dialog->selectedFolder());
        // The spy has to exist before the click, since it records only what is emitted after its
        // creation. One emission is expected, with an empty item as its argument.
        QSignalSpy finished(dialog, &BrowseRemoteFolderDialog::finished);
        auto *widget = dialog->findChild<QAbstractButton *>(button);
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!finished.at(0).at(0).value<FileItemPtr>());
    }

    // Without a remote nothing is listed; tapping one chooses its top folder, and a later remote
    // starts from an empty tree of its own.
    void tapOnRemoteChoosesItsTop() {
        BrowseRemoteFolderDialog *dialog = openPicker(Arguments{});
        QVERIFY(waitIdle(dialog));
        auto *stack = dialog->findChild<QStackedWidget *>();
        QVERIFY(stack);
        QVERIFY(!dialog->selectedRemote());
        QCOMPARE(dialog->treeModel()->rowCount(), 0);
        QVERIFY(!dialog->okButton()->isEnabled());
        QVERIFY(dialog->findChildren<QLabel *>().size() > 0);
        bool asks = false;
        // Visibility counts because a stacked widget keeps the labels of its hidden pages as
        // children; the text alone would not prove that the hint is on screen.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            asks |= label->isVisible() && label->text() == QLatin1String("Please select a remote");
        QVERIFY(asks);

        // A tap on src, then at once on mem: src's late answer must not fill mem's tree.
        const int srcRow = int(dialog->remoteItems().indexOf(remote("src")));
        const int memRow = int(dialog->remoteItems().indexOf(remote("mem")));
        QVERIFY(srcRow >= 0 && memRow >= 0);
        QListView *list = dialog->remoteListView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(srcRow, 0)).center());
        // Runs the event loop briefly so that the tap on src takes effect before mem is tapped.
        // Without it the two requests might not overlap.
        QTest::qWait(5);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(memRow, 0)).center());
        QVERIFY(waitIdle(dialog));
        // The dialog is idle for mem by now, but an answer for src may still be on its way; the
        // extra time lets it arrive before the tree is checked.
        QTest::qWait(200);
        QCOMPARE(dialog->selectedRemote()->remoteName, QStringLiteral("mem"));
        const FileItemPtr top = dialog->selectedFolder();
        QVERIFY(top);
        QCOMPARE(top, dialog->rootFolder());
        QCOMPARE(top->Name, QStringLiteral("/"));
        QCOMPARE(top->Path, QString());
        QCOMPARE(top->Remote, std::optional<QString>("mem"));
        // An optional holding an empty list means listed and found empty, which differs from no
        // value. With that known, the row must not offer an arrow either.
        QCOMPARE(dialog->treeModel()->childrenOf(*top), std::optional(QList<FileItemPtr>{}));
        QVERIFY(!dialog->treeModel()->hasChildren(dialog->treeModel()->indexOf(top)));

        QSignalSpy finished(dialog, &BrowseRemoteFolderDialog::finished);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        const FileItemPtr result = finished.at(0).at(0).value<FileItemPtr>();
        QCOMPARE(result->Remote, std::optional<QString>("mem"));
        QCOMPARE(result->Path, QString());
    }

    // File mode: the area appears on a click, filters by ending in any case, keeps the chosen
    // file across folders, and OK gives the file (or nothing when only a folder is chosen).
    void fileModeFiltersAndKeepsChosenFile() {
        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = QStringLiteral("docs");
        arguments.selectFile = true;
        arguments.fileExtension = QStringLiteral(".json");
        BrowseRemoteFolderDialog *dialog = openPicker(arguments);
        QVERIFY(waitIdle(dialog));
        // Chosen by the path, not by the user: no file area yet, OK already on.
        QVERIFY(!dialog->isFileAreaShown());
        QVERIFY(dialog->isOkEnabled());

        // The same folder is already chosen, but only a click by the user brings up the file area.
        clickTree(dialog, "docs");
        QVERIFY(dialog->isFileAreaShown());
        QVERIFY(waitIdle(dialog));
        // Capitals sort before small letters, so B.JSON comes first. The other files in docs and
        // its folder sub are left out.
        QCOMPARE(names(dialog->fileList()), (QStringList{"B.JSON", "a.json"}));

        clickFileRow(dialog, "a.json");
        const FileItemPtr file = dialog->selectedFile();
        QVERIFY(file);
        QCOMPARE(file->Path, QStringLiteral("docs/a.json"));

        // photos holds only folders, so the file list becomes empty while a.json from docs stays
        // chosen. OK then returns that file, not the folder now selected.
        clickTree(dialog, "photos");
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("photos"));
        QCOMPARE(dialog->selectedFile(), file);
        QVERIFY(dialog->fileList().isEmpty());

        QSignalSpy finished(dialog, &BrowseRemoteFolderDialog::finished);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).value<FileItemPtr>(), file);
    }

    void fileModeWithOnlyFolderClosesWithoutResult() {
        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = QStringLiteral("docs");
        arguments.selectFile = true;
        BrowseRemoteFolderDialog *dialog = openPicker(arguments);
        QVERIFY(waitIdle(dialog));
        // A chosen folder is enough to enable OK in file mode. The result is still empty, because
        // no file was picked and the folder is not passed off as one.
        QVERIFY(dialog->okButton()->isEnabled());
        QSignalSpy finished(dialog, &BrowseRemoteFolderDialog::finished);
        QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!finished.at(0).at(0).value<FileItemPtr>());
    }

    // Header clicks re-order the rows already listed; the server is not asked again.
    void sortsFileTableWithoutAskingAgain() {
        Arguments arguments;
        arguments.remoteItem = remote("src");
        arguments.initPath = QStringLiteral("docs");
        arguments.selectFile = true;
        BrowseRemoteFolderDialog *dialog = openPicker(arguments);
        QVERIFY(waitIdle(dialog));
        clickTree(dialog, "docs");
        QVERIFY(waitIdle(dialog));
        // No ending is set, so every file is listed, while the folder sub stays in the tree only.
        QCOMPARE(names(dialog->fileList()),
                 (QStringList{"B.JSON", "a.json", "big.bin", "notes.txt", "small.bin"}));
        // Read after the first listing has finished; the three header clicks below must leave the
        // number unchanged.
        const int calls = listCalls();

        // The first click sorts upwards, putting notes.txt with its 1 byte first; the second turns
        // the order round and big.bin with 3000 bytes leads. The third goes back to upwards, not
        // to an unsorted state.
        clickHeader(dialog, PickerFileTableModel::sizeColumn);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->fileList().first()->Name, QStringLiteral("notes.txt"));
        clickHeader(dialog, PickerFileTableModel::sizeColumn);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->fileList().first()->Name, QStringLiteral("big.bin"));
        QCOMPARE(dialog->fileTableView()->horizontalHeader()->sortIndicatorOrder(),
                 Qt::DescendingOrder);
        clickHeader(dialog, PickerFileTableModel::sizeColumn);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->fileList().last()->Name, QStringLiteral("big.bin"));
        // The table and the dialog must agree on the order, or a click on a row would choose a
        // different file from the one displayed.
        QCOMPARE(dialog->fileTableModel()->rows(), dialog->fileList());
        QCOMPARE(listCalls(), calls);
    }

    // The selected remote's row is brought into view when it lies below the sixth row; the tree
    // scrolls to a chosen folder below the tenth visible row.
    void scrollsToSelection() {
        QList<RemoteItem> roots;
        for (int i = 0; i < 12; ++i)
            roots.append(RemoteItem(QStringLiteral("mem"), QStringLiteral("memory"), false,
                                    QStringLiteral("p%1").arg(i)));
        Arguments arguments;
        arguments.remoteItem = roots.at(7);
        BrowseRemoteFolderDialog *dialog = openPicker(arguments, roots);
        QVERIFY(waitIdle(dialog));
        // Index 7 is the eighth row. With six rows in view the list moves by 8 - 6 = 2 rows, which
        // makes the chosen one the last of the six.
        QCOMPARE(dialog->remoteListView()->verticalScrollBar()->value(),
                 2 * PickerRemoteListModel::kRowHeight);
        closeAll();

        Arguments deep;
        deep.remoteItem = remote("dst");
        deep.initPath = QStringLiteral("d10/inner");
        dialog = openPicker(deep);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("d10/inner"));
        // The rows are the top folder at 0, d00 to d09 at 1 to 10, d10 at 11 and inner at 12.
        // Scrolling by 11 rows leaves d10 at the upper edge with inner right below it.
        QTRY_COMPARE(dialog->treeView()->verticalScrollBar()->value(),
                     11 * RemoteFolderTreeView::kRowHeight);
    }

    // A local root is offered without its leading "/", so opening it walks to its start folder.
    void localRootWalksToStartFolder() {
        const QString start = m_server.srcDir() + "/photos";
        const RemoteItem root(QStringLiteral("/"), QStringLiteral("local"), true, start);
        BrowseRemoteFolderDialog *dialog = openPicker(Arguments{}, {root});
        QVERIFY(waitIdle(dialog));
        // mid(1) drops the first character, turning "/a/photos" into "a/photos". With the slash
        // kept, the walk would meet an empty first name and stop at the top, as the leading slash
        // case shows.
        QCOMPARE(dialog->remoteItems().first().path, start.mid(1));
        // Row 0 is the local root, since given roots come before the server's remotes.
        dialog->selectRemote(0);
        QVERIFY(waitIdle(dialog));
        QVERIFY(dialog->selectedFolder());
        QCOMPARE(dialog->selectedFolder()->Path, start.mid(1));
        QCOMPARE(dialog->selectedFolder()->Remote, std::optional<QString>("/"));
    }

    // In file mode, choosing a remote lists the files where it opens: the folder the walk
    // chose needs no second click (the job import's picker).
    void fileModeListsFilesWhereTheChosenRemoteOpens() {
        const QString start = m_server.srcDir() + "/docs";
        const RemoteItem root(QStringLiteral("/"), QStringLiteral("local"), true, start);
        Arguments arguments;
        arguments.selectFile = true;
        arguments.fileExtension = QStringLiteral(".json");
        BrowseRemoteFolderDialog *dialog = openPicker(arguments, {root});
        QVERIFY(waitIdle(dialog));
        // No remote is chosen yet, so there is no folder whose files could be listed.
        QVERIFY(!dialog->isFileAreaShown());
        dialog->selectRemote(0);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog->selectedFolder()->Path, start.mid(1));
        // Choosing the remote counts as the user's act and brings up the file area, unlike a
        // folder preset through initPath, which leaves it hidden.
        QVERIFY(dialog->isFileAreaShown());
        QCOMPARE(names(dialog->fileList()), (QStringList{"B.JSON", "a.json"}));
    }

    void cloudRootsInHome() {
        QTemporaryDir home;
        // Created out of order and with an ordinary folder among them: Documents must be left out,
        // and the result must have an order of its own.
        for (const char *name :
             {"OneDrive - Work", "OneDrive", "Dropbox (Personal)", "iCloudDrive", "Documents"})
            QDir(home.path()).mkpath(name);
        const QList<RemoteItem> roots = picker_local_roots::cloudRootsIn(home.path());
        QStringList shown;
        QStringList types;
        for (const RemoteItem &root : roots) {
            shown.append(*root.displayName);
            // The option is dereferenced directly, so each root has to carry it. The type is the
            // service's name, which both OneDrive folders share although they are separate roots.
            types.append(QString::fromStdString(
                root.getOption(QStringLiteral("_localCloudRemoteType"))->get<std::string>()));
            QCOMPARE(root.remoteName, QStringLiteral("/"));
            QVERIFY(root.isLocal);
            QVERIFY(root.getOption(QStringLiteral("_isLocalCloudFolder"))->get<bool>());
        }
        // The suffix "(Personal)" is dropped from the shown name, while "- Work" stays and tells
        // the two OneDrive folders apart. Capitals come first, so iCloud Drive is last.
        QCOMPARE(shown, (QStringList{"Dropbox", "OneDrive", "OneDrive - Work", "iCloud Drive"}));
        QCOMPARE(types, (QStringList{"dropbox", "onedrive", "onedrive", "iclouddrive"}));
        // The path here is still absolute; the leading slash is removed only when the dialog
        // offers the root.
        QCOMPARE(roots.at(1).path, home.path() + "/OneDrive");
        // A home folder that does not exist gives an empty list, not an error.
        QVERIFY(picker_local_roots::cloudRootsIn(home.path() + "/missing").isEmpty());
    }
};

NIMBARA_TEST_GUI_MAIN(TestBrowseRemoteFolderDialog)
#include "test_browse_remote_folder_dialog.moc"
