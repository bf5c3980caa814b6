#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/files/cut_copy_paste.h"
#include "core/files/file_operations.h"
#include "core/jobs/job_status_notifier.h"
#include "core/rc/api.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/explorer_tree_view.h"
#include "gui/explorer/explorer_view_operations.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/folder_tree_model.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include "support/gui/explorer_test_helpers.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

// The folder tree as drag source, drop target and clipboard-key view, between trees and lists
// over the alias remotes "src" and "dst" of a real rclone, each outcome checked on disk.
class TestFolderTreeDragDrop : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    QWidget *m_window = nullptr;

    QString src(const QString &path = {}) const { return m_server.srcDir() + "/" + path; }
    QString dst(const QString &path = {}) const { return m_server.dstDir() + "/" + path; }

    static ExplorerViewOperations operations() {
        ExplorerViewOperations ops = explorerEntryOperations();
        ops.onReload = [](QWidget *, FileItemPtr) {};
        return ops;
    }

    // A tree on the remote's top folder with the root listed and expanded.
    ExplorerTreeView *makeTree(const QString &remote, int x = 0) {
        const FileItemPtr root = rootOf(remote);
        auto *tree = new ExplorerTreeView({RemoteItem(remote, QStringLiteral("alias"))}, {root}, 0,
                                          m_window);
        tree->setOperations(operations());
        tree->setSelectedFolder(root);
        tree->setGeometry(x, 0, 300, 560);
        QSignalSpy loaded(tree, &ExplorerTreeView::nodeLoaded);
        tree->show();
        [&] { QVERIFY(loaded.wait(10000)); }();
        pointerInto(tree, false);
        return tree;
    }

    // The tree's node with that Path, listing its ancestors on the way; its row laid out.
    static FileItemPtr node(ExplorerTreeView *tree, const QString &path) {
        FileItemPtr current = tree->rootFolders().first();
        QString walked;
        for (const QString &segment : path.split('/', Qt::SkipEmptyParts)) {
            walked = walked.isEmpty() ? segment : walked + '/' + segment;
            if (!tree->folderModel()->isListed(current)) {
                QSignalSpy loaded(tree, &ExplorerTreeView::nodeLoaded);
                tree->loadTreeChildren(current);
                if (!loaded.wait(10000))
                    return nullptr;
            }
            tree->folderModel()->insertPendingNow(current);
            tree->expand(tree->folderModel()->indexOf(current));
            current = tree->folderModel()->childWithPath(current, walked);
            if (!current)
                return nullptr;
        }
        return current;
    }

    static QPoint rowCenter(ExplorerTreeView *tree, const FileItemPtr &item) {
        return tree->visualRect(tree->folderModel()->indexOf(item)).center();
    }

    ExplorerListView *makeList(const QString &remote, int x) {
        ExplorerFileList::Context context;
        context.rootItems = {RemoteItem(remote, QStringLiteral("alias"))};
        context.selectedRemoteItem = context.rootItems.first();
        context.operations = operations();
        context.parent = m_window;
        auto *list = new ExplorerListView(context);
        list->setGeometry(x, 0, 500, 560);
        list->show();
        QSignalSpy loaded(list, &ExplorerListView::loaded);
        list->setCurrentFolder(rootOf(remote));
        [&] { QVERIFY(loaded.wait(10000)); }();
        pointerInto(list, false);
        return list;
    }

    static QList<FileItemPtr> listItems(ExplorerListView *list, const QStringList &names) {
        QList<FileItemPtr> items;
        for (const FileItemPtr &row : list->model()->allRows())
            if (names.contains(row->Name))
                items.append(row);
        return items;
    }

    static void hover(ExplorerTreeView *tree, const QList<FileItemPtr> &items, const QPoint &pos) {
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor(items));
        QDragMoveEvent event(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        tree->onDragHover(&event, pos);
    }

    static void drop(ExplorerTreeView *tree, const QList<FileItemPtr> &items, const QPoint &pos,
                     Qt::KeyboardModifiers modifiers = {}) {
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor(items));
        QDropEvent event(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                         modifiers);
        tree->onDropEvent(&event, pos);
    }

    static const QColor &green() {
        static const QColor color(0x43A047);
        return color;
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
        dragTargetProvider()->set(nullptr);
        QDir(src()).removeRecursively();
        QDir(dst()).removeRecursively();
        RcloneServer::writeFile(src("a.txt"), "a");
        RcloneServer::writeFile(src("b.txt"), "bb");
        RcloneServer::writeFile(src("docs/inner.txt"), "inner");
        RcloneServer::writeFile(src("docs/old/keep.txt"), "keep");
        RcloneServer::writeFile(dst("inbox/there.txt"), "there");
    }

    void cleanup() {
        for (DialogOverlay *overlay : DialogOverlay::openOverlays())
            overlay->close();
        qDeleteAll(m_window->findChildren<ExplorerTreeView *>(Qt::FindDirectChildrenOnly));
        qDeleteAll(m_window->findChildren<ExplorerListView *>(Qt::FindDirectChildrenOnly));
    }

    // Files from a list dropped on a tree folder: another remote copies, the same one moves,
    // Ctrl (read from the drop) reverses it.
    void dropFromListOntoTreeFolder_data() {
        QTest::addColumn<QString>("targetRemote");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<bool>("copies");
        QTest::newRow("other remote copies") << "dst" << false << true;
        QTest::newRow("other remote with Ctrl moves") << "dst" << true << false;
        QTest::newRow("same remote moves") << "src" << false << false;
        QTest::newRow("same remote with Ctrl copies") << "src" << true << true;
    }

    void dropFromListOntoTreeFolder() {
        QFETCH(QString, targetRemote);
        QFETCH(bool, ctrl);
        QFETCH(bool, copies);
        ExplorerListView *list = makeList("src", 305);
        ExplorerTreeView *tree = makeTree(targetRemote);
        // On one remote, top-level entries go only into a top-level folder.
        const QString folderPath = targetRemote == "src" ? "docs" : "inbox";
        const FileItemPtr folder = node(tree, folderPath);
        QVERIFY(folder);
        const QList<FileItemPtr> items = listItems(list, {"a.txt", "b.txt"});
        QCOMPARE(items.size(), 2);

        // Hovering the folder outlines it for every view and frames the tree in green.
        hover(tree, items, rowCenter(tree, folder));
        QCOMPARE(dragTargetProvider()->target(), folder);
        QVERIFY(tree->isDragOver());
        QVERIFY(tree->isDropAccepted());
        QCOMPARE(tree->borderColor(), green());
        tree->onDragLeave();
        QVERIFY(!dragTargetProvider()->target());
        QCOMPARE(tree->borderColor(), QColor(Qt::transparent));

        drop(tree, items, rowCenter(tree, folder), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QVERIFY(!tree->isDragOver());
        const QString landed = (targetRemote == "src" ? src() : dst()) + folderPath + "/";
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(landed + "a.txt") && QFile::exists(landed + "b.txt"),
                                 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(src("a.txt")), copies, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(QFile::exists(src("b.txt")), copies, 15000);
        // A file shows up before rclone has written it.
        QTRY_COMPARE_WITH_TIMEOUT(QFile(landed + "b.txt").size(), qint64(2), 15000);
    }

    // A folder dragged from a tree never lands in itself or below itself, from the same tree
    // or from another tree of the same remote; the tree frames such a drag in red.
    void folderIntoItselfIsRefused_data() {
        QTest::addColumn<bool>("otherTree");
        QTest::addColumn<QString>("targetPath");
        QTest::addColumn<bool>("ctrl");
        QTest::newRow("onto itself") << false << "docs" << false;
        QTest::newRow("onto its subfolder") << false << "docs/old" << false;
        QTest::newRow("onto its subfolder with Ctrl") << false << "docs/old" << true;
        QTest::newRow("onto its subfolder in another tree") << true << "docs/old" << false;
    }

    void folderIntoItselfIsRefused() {
        QFETCH(bool, otherTree);
        QFETCH(QString, targetPath);
        QFETCH(bool, ctrl);
        ExplorerTreeView *from = makeTree("src");
        ExplorerTreeView *to = otherTree ? makeTree("src", 305) : from;
        const FileItemPtr docs = node(from, "docs");
        QVERIFY(docs);
        const QList<FileItemPtr> dragged = from->dragItemsFor(docs);
        QCOMPARE(dragged, QList<FileItemPtr>{docs});
        const FileItemPtr target = node(to, targetPath);
        QVERIFY(target);

        hover(to, dragged, rowCenter(to, target));
        QVERIFY(to->isDragOver());
        QVERIFY(!to->isDropAccepted());
        QCOMPARE(to->borderColor(), QColor(0xE53935));
        QVERIFY(!dragTargetProvider()->target());
        drop(to, dragged, rowCenter(to, target), ctrl ? Qt::ControlModifier : Qt::NoModifier);
        QTest::qWait(800);
        QVERIFY(QFile::exists(src("docs/inner.txt")));
        QVERIFY(QFile::exists(src("docs/old/keep.txt")));
        QVERIFY(!QFile::exists(src("docs/docs")));
        QVERIFY(!QFile::exists(src("docs/old/docs")));

        // The same drag is taken by a folder of another remote, and copied there.
        ExplorerTreeView *other = makeTree("dst", 610);
        const FileItemPtr inbox = node(other, "inbox");
        QVERIFY(inbox);
        drop(other, dragged, rowCenter(other, inbox));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("inbox/docs/old/keep.txt")), 15000);
        QVERIFY(QFile::exists(src("docs/old/keep.txt")));
    }

    // A root stands for the whole remote: it offers nothing to drag, and pressing and moving
    // on it starts no drag (a started one would wait here for the button's release).
    void rootCannotBeDragged() {
        ExplorerTreeView *tree = makeTree("src");
        const FileItemPtr root = tree->rootFolders().first();
        QVERIFY(tree->dragItemsFor(root).isEmpty());
        const FileItemPtr docs = node(tree, "docs");
        QVERIFY(docs);
        QCOMPARE(tree->dragItemsFor(docs), QList<FileItemPtr>{docs});

        QWidget *viewport = tree->viewport();
        const QPoint start = rowCenter(tree, root);
        QTest::mousePress(viewport, Qt::LeftButton, {}, start);
        const QPoint end = start + QPoint(0, 3 * QApplication::startDragDistance());
        QMouseEvent move(QEvent::MouseMove, end, viewport->mapToGlobal(end), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, end);
        QVERIFY(!dragTargetProvider()->target());
        QVERIFY(QFile::exists(src("docs/inner.txt")));
    }

    // Ctrl+C over the tree takes its selected folder; Ctrl+V over a list copies it there. Ctrl+V
    // over the tree pastes into its selected folder; the shown folder is never cut.
    void clipboardKeysOverTree() {
        ExplorerTreeView *tree = makeTree("src");
        ExplorerListView *list = makeList("dst", 305);
        const FileItemPtr docs = node(tree, "docs");
        QVERIFY(docs);
        const FileItemPtr old = node(tree, "docs/old");
        QVERIFY(old);
        tree->setSelectedFolder(old);

        // The pointer over neither view: the key waits.
        pressKeys(Qt::Key_C);
        QVERIFY(!CutCopyPaste::instance()->hasItems());
        copyCutPasteStateProvider()->resetState();

        pointerInto(tree, true);
        pressKeys(Qt::Key_C);
        QCOMPARE(CutCopyPaste::instance()->items(), QList<FileItemPtr>{old});
        QVERIFY(!CutCopyPaste::instance()->isCut());
        QVERIFY(copyCutPasteStateProvider()->state().isCopyWaiting);
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());
        QCOMPARE(tree->borderColor(), green());
        // Selecting another folder afterwards leaves the clipboard as it was.
        tree->setSelectedFolder(docs);
        QCOMPARE(CutCopyPaste::instance()->items(), QList<FileItemPtr>{old});

        pointerInto(tree, false);
        pointerInto(list, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("old/keep.txt")), 15000);
        QVERIFY(QFile::exists(src("docs/old/keep.txt")));
        // The copy stays on the clipboard until the next cut or copy.
        QCOMPARE(CutCopyPaste::instance()->items(), QList<FileItemPtr>{old});
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());
        pointerInto(list, false);

        // The shown folder stays where it is: Ctrl+X over the tree puts nothing on the clipboard
        // and leaves what was there.
        pointerInto(tree, true);
        pressKeys(Qt::Key_X);
        QCOMPARE(CutCopyPaste::instance()->items(), QList<FileItemPtr>{old});
        QVERIFY(!CutCopyPaste::instance()->isCut());
        QVERIFY(!copyCutPasteStateProvider()->state().anyPressed());

        // A file cut elsewhere goes by Ctrl+V over the tree into its selected folder.
        ExplorerListView *srcList = makeList("src", 305);
        CutCopyPaste::instance()->setItems(listItems(srcList, {"a.txt"}), true);
        // Making the list took the pointer away; it comes back over the tree.
        pointerInto(tree, true);
        pressKeys(Qt::Key_V);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(src("docs/a.txt")), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(src("a.txt")), 15000);
        QVERIFY(!CutCopyPaste::instance()->hasItems());

        // Pasting a folder into itself is refused and the clipboard kept.
        CutCopyPaste::instance()->setItems({docs}, false);
        QVERIFY(!tree->pasteItems());
        QVERIFY(CutCopyPaste::instance()->hasItems());
        QVERIFY(Toast::current(tree));
        pointerInto(tree, false);
    }

    // Over a narrow tree the drag hint lies in the window at its whole size, not cut at the
    // tree's edge; its colours read at 4.5:1 or better in the light and the dark theme.
    void dragHintLiesInTheWindowAndReads() {
        ExplorerListView *list = makeList("src", 305);
        ExplorerTreeView *tree = makeTree("src");
        tree->setGeometry(0, 0, 120, 560);
        const FileItemPtr docs = node(tree, "docs");
        QVERIFY(docs);
        const QList<FileItemPtr> items = listItems(list, {"a.txt"});
        QVERIFY(!items.isEmpty());
        hover(tree, items, rowCenter(tree, docs));
        DragFeedback *hint = nullptr;
        for (DragFeedback *candidate : m_window->findChildren<DragFeedback *>())
            if (candidate->isVisible() && candidate->objectName() == "dragFeedback")
                hint = candidate;
        QVERIFY(hint);
        QCOMPARE(hint->parentWidget(), m_window);
        QCOMPARE(hint->size(), hint->sizeHint());
        QVERIFY(hint->width() > tree->width());
        QVERIFY(m_window->rect().contains(hint->geometry()));
        QVERIFY2(hint->text().contains("docs"), qPrintable(hint->text()));
        tree->onDragLeave();
        QVERIFY(!hint->isVisible());
        // Gone with its view, wherever it lies.
        QPointer<DragFeedback> watched(hint);
        delete tree;
        QTRY_VERIFY(!watched);

        const auto restore = qScopeGuard(
            [] { Theme::instance()->apply(ThemeMode::light, Theme::instance()->accent()); });
        for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            Theme::instance()->apply(mode, Theme::instance()->accent());
            QCOMPARE(DragFeedback::backgroundColor().alpha(), 255);
            const double ratio = readable_color::contrast(DragFeedback::textColor(),
                                                          DragFeedback::backgroundColor());
            QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
        }
    }

    // With confirmation on, a drop on a tree folder waits for the user.
    void dropOnTreeAsksWhenSet() {
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        ExplorerListView *list = makeList("src", 305);
        ExplorerTreeView *tree = makeTree("dst");
        const FileItemPtr inbox = node(tree, "inbox");
        QVERIFY(inbox);
        drop(tree, listItems(list, {"a.txt"}), rowCenter(tree, inbox));
        QTRY_VERIFY(DialogOverlay::topmost());
        DialogOverlay *dialog = DialogOverlay::topmost();
        QVERIFY(dialog->findChild<QWidget *>("dropConfirmationDialog"));
        QTest::qWait(300);
        QVERIFY(!QFile::exists(dst("inbox/a.txt")));
        auto *ok = dialog->findChild<QAbstractButton *>("okButton");
        QVERIFY(ok);
        ok->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dst("inbox/a.txt")), 15000);
        QVERIFY(QFile::exists(src("a.txt")));
    }
};

NIMBARA_TEST_GUI_MAIN(TestFolderTreeDragDrop)
#include "test_folder_tree_drag_drop.moc"
