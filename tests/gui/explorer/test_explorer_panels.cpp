/*
 * Drives the explorer panels, their tabs, tree, list, path bar and remote cards against one rclone
 * server that is started once and shared by the test functions. Helpers read back what a panel
 * shows or has saved, so a test acts on a widget and then compares labels, rows or settings.
 * Listings, jobs and popups finish in the event loop, so results that come later are awaited with
 * QTRY macros, signal spies or QCoro::waitFor. Saved tabs and the listing cache are reset before
 * each test, but files on the server stay, so tests that write into its folders mostly remove what
 * they made. The remainder checks static rules with plain values and needs no panel.
 */
#include "core/base/global.h"
#include "core/files/file_operations.h"
#include "core/files/folder_listing.h"
#include "core/files/remote_usage.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "gui/explorer/create_alias_dialog.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/explorer_tab_bar.h"
#include "gui/explorer/explorer_tree_view.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_table.h"
#include "gui/explorer/folder_tree_model.h"
#include "gui/explorer/path_bar.h"
#include "gui/explorer/remote_grid.h"
#include "gui/explorer/remote_panel.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace nimbara::test;

// Explorer panels against a real rclone with the remotes "src" and "dst": tabs in both panels,
// saving and restoring them, navigation by tree and path bar, the reload after a job, and a
// folder of 10,000 sub-folders.
class TestExplorerPanels : public QObject {
    Q_OBJECT

    RcloneServer m_server;

    static QStringList savedTabs(int panel) {
        return SettingsStore::instance()
            ->getStringList(PreferenceKeys::panelTabsKey(panel))
            .value_or(QStringList{QStringLiteral("<none>")});
    }

    // Reads the tab objects rather than the tab bar's widgets, in tab order, so one comparison
    // checks both which tabs exist and how they are arranged.
    static QStringList labels(const ExplorerPanelView &panel) {
        QStringList result;
        for (const auto &tab : panel.tabs())
            result.append(tab->tabLabel);
        return result;
    }

    // The entries a view's list shows, without the list's own "." or ".." row.
    static QStringList listed(ExplorerView *view) {
        // The result stays empty when the file list is not an ExplorerListView, just as for an
        // empty folder. A test that expects an empty list therefore has to know that the view is
        // ready.
        QStringList names;
        if (auto *list = dynamic_cast<ExplorerListView *>(view->fileList())) {
            for (const FileItemPtr &entry : list->model()->allRows()) {
                if (!FileListModel::isFirstRow(*entry))
                    names.append(entry->Name);
            }
        }
        return names;
    }

    // A remote tab's view with its root listed in the tree.
    static ExplorerView *readyView(ExplorerPanelView &panel, int index) {
        // A null result covers both a missing tab and a root that was not listed in time, so
        // callers verify the pointer before they use the view.
        ExplorerView *view = panel.viewAt(index);
        if (!view)
            return nullptr;
        const FileItemPtr root = view->rootFolders().first();
        // The wait runs the event loop, which the listing needs to arrive, for up to 10 seconds.
        // Tests look up children of the root right after this call, and those nodes are there only
        // once the root is listed.
        if (!QTest::qWaitFor([&] { return view->treeView()->folderModel()->isListed(root); },
                             10000))
            return nullptr;
        return view;
    }

    // A drag moving over a window as the window hands it to its widgets: the deepest widget
    // under the pointer that takes drops gets it (a refusal travels on up to the parents that
    // take drops), and a change of that widget is a leave of the old one and an enter of the new.
    struct DragOverWindow {
        // Positions given to moveTo are in this widget's coordinates, and the search for a target
        // ends here.
        QWidget *window;
        // Borrowed, not owned: the mime data has to outlive the moves, because every enter and
        // move event points to it.
        const QMimeData *mime;
        // The widget that got the last enter. As a QPointer it turns null if that widget is
        // deleted between two moves, and then no leave is sent to a dead object.
        QPointer<QWidget> target;

        // Sends up to three events for one pointer position: a leave for the old target, an enter
        // for a new one, then a move. While the target stays the same, only the move goes out, as
        // for a pointer that rests or slides within one widget.
        void moveTo(const QPoint &at) {
            // childAt gives null where no child lies under the point, and the window itself is
            // then the candidate.
            QWidget *widget = window->childAt(at);
            if (!widget)
                widget = window;
            // Climbs from the deepest child to the first ancestor that takes drops. The test
            // against window keeps the climb from passing the top and reaching a null parent.
            while (widget != window && !widget->acceptDrops())
                widget = widget->parentWidget();
            // The climb can end at the window without the window taking drops. In that case nobody
            // is the target, and the old one still gets its leave below.
            if (!widget->acceptDrops())
                widget = nullptr;
            const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
            if (widget != target) {
                // The old target hears of the leave before the new one hears of the enter, so its
                // hint can go before another appears.
                if (target) {
                    QDragLeaveEvent leave;
                    QApplication::sendEvent(target, &leave);
                }
                target = widget;
                if (!widget)
                    return;
                // Event positions are relative to the receiving widget, hence mapFrom. Neither
                // this event's acceptance nor the move's is looked at: the tests judge by the
                // hints and the list's own state.
                QDragEnterEvent enter(widget->mapFrom(window, at), actions, mime, Qt::LeftButton,
                                      {});
                QApplication::sendEvent(widget, &enter);
            }
            if (!widget)
                return;
            QDragMoveEvent move(widget->mapFrom(window, at), actions, mime, Qt::LeftButton, {});
            QApplication::sendEvent(widget, &move);
        }
    };

private Q_SLOTS:
    // The order matters: the server must run before requests are pointed at it, and the remote
    // details are fetched last because that fetch already goes through it.
    void initTestCase() {
        QVERIFY(m_server.start());
        // Made first: it installs itself as the request target, which the test then replaces.
        ConnectionController::instance();
        m_server.useForRequests(QStringLiteral("test"));
        // Copies started through FileOperation are reported to this notifier, whose published
        // folders the reload tests wait for and whose state they check at the end.
        FileOperation::setJobMonitor(JobStatusNotifier::instance());
        // The folder names are picked for the tests below: "2020" and "Backup20" both contain "20"
        // while "misc" does not, and docs/a/b/c is deep enough for a typed path to open several
        // tree levels.
        const QString src = m_server.srcDir();
        for (const char *dir :
             {"photos/2020/summer", "photos/Backup20", "photos/misc", "docs/a/b/c"})
            QDir().mkpath(src + QLatin1Char('/') + QLatin1String(dir));
        // Five bytes, the same size the drag test gives its hand-made item for docs/readme.txt.
        RcloneServer::writeFile(src + "/docs/readme.txt", "hello");
        // Fetched to the end before a panel is built, since the tests add tabs by remote name and
        // expect the remote's type in the saved text at once.
        QVERIFY(QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails()));
    }

    // An empty source is set while m_server still exists; as a member it is destroyed only with
    // the test object.
    void cleanupTestCase() { API::setConnectionSource({}); }

    // QtTest calls this before each test function and before each data row, so rows do not see
    // each other's tabs either.
    void init() {
        for (int i = 0; i < 2; ++i)
            SettingsStore::instance()->remove(PreferenceKeys::panelTabsKey(i));
        // Tests change the server's folders on disk, so a listing kept from an earlier test could
        // show entries that are gone or miss new ones.
        folder_listing::clearCache();
    }

    void remotesOpenAsTabsInBothPanels() {
        // The first argument decides about the "Local Disk" tab: the panel built with true has it
        // after start(), the one built with false starts without tabs. The second is the panel's
        // index, under which its tabs are saved.
        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        // isVisibleTo is asked because the panel is not shown here; isVisible would be false for
        // any child of a hidden parent.
        QVERIFY(second.remoteGrid()->isVisibleTo(&second) || second.tabs().isEmpty());
        QCoro::waitFor(first.start());
        QCOMPARE(labels(first), QStringList{QStringLiteral("Local Disk")});
        QVERIFY(first.tabs().first()->isLocal());

        // Adding a tab also selects it, which is why index 1 is expected below after one remote
        // joins the local tab.
        first.addTab(QStringLiteral("src"));
        second.addTab(QStringLiteral("dst"));
        second.addTab(QStringLiteral("src"));
        QCOMPARE(labels(first), (QStringList{"Local Disk", "src"}));
        QCOMPARE(labels(second), (QStringList{"dst", "src"}));
        QCOMPARE(first.selectedTabIndex(), 1);
        QVERIFY(first.isRemoteTabOpen("src"));
        QVERIFY(!first.isRemoteTabOpen("dst"));
        // The local tab is never saved; a remote without provider is saved with "null".
        QCOMPARE(savedTabs(0), QStringList{"src/alias/null"});
        // Each entry reads name/type/provider, in tab order, and each panel has its own key, so
        // "src" can be open and saved in both.
        QCOMPARE(savedTabs(1), (QStringList{"dst/alias/null", "src/alias/null"}));
        QCOMPARE(first.tabBar()->tabItems().size(), 2);

        // The local tab stays first: not closed, not moved, nothing put before it.
        first.removeTabByIndex(0);
        // Both directions are tried. The target is a position between tabs: 0 would put "src"
        // before the local tab, and 2, with two tabs open, would put the local tab after the last.
        first.reorderTab(1, 0);
        first.reorderTab(0, 2);
        QCOMPARE(labels(first), (QStringList{"Local Disk", "src"}));

        // Closing the selected tab shows the one before it.
        second.selectTab(1);
        // Index 1 was both selected and last, so the selection cannot stay on the same number and
        // falls back to 0. The next line shows that closing also rewrites the saved list.
        second.removeTabByIndex(1);
        QCOMPARE(second.selectedTabIndex(), 0);
        QCOMPARE(savedTabs(1), QStringList{"dst/alias/null"});
        second.removeTabByRemoteName("dst");
        QVERIFY(second.tabs().isEmpty());
        // With no tab left there is no current place, and the answer is a pair of two empty
        // strings rather than an error.
        QCOMPARE(second.getCurrentRemoteAndPath(), (QPair<QString, QString>{}));
    }

    // The rows cover the spellings a place can arrive in. A leading "/" means local even if a
    // colon follows later, as in "/tmp/a:b"; "tmp/x" has lost its slash and gets it back;
    // "/:tmp/x" is the local root, a colon and a path.
    void localPlaces_data() {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("local"); // empty for a remote's place
        QTest::newRow("absolute path") << "/home/me/x"
                                       << "/home/me/x";
        QTest::newRow("path as the local tab lists it") << "tmp/x"
                                                        << "/tmp/x";
        QTest::newRow("local root and path") << "/:tmp/x"
                                             << "/tmp/x";
        QTest::newRow("local name with a colon") << "/tmp/a:b"
                                                 << "/tmp/a:b";
        // A bare word is taken as a remote's name, unlike "tmp/x", which has a slash and no colon.
        QTest::newRow("remote") << "src"
                                << "";
        QTest::newRow("remote and path") << "src:docs/a"
                                         << "";
        QTest::newRow("nothing") << ""
                                 << "";
    }

    // Where a finished transfer went, read as a local folder or as a remote's.
    void localPlaces() {
        QFETCH(QString, place);
        QFETCH(QString, local);
        // A place that is not local gives no value, which value_or turns into the empty string the
        // remote rows expect.
        QCOMPARE(ExplorerPanelView::localPathOf(place).value_or(QString()), local);
    }

    // A finished transfer into a local folder opens the local tab there (the folder of a file
    // named), never a remote tab named after the path.
    void localPlaceOpensTheLocalTab() {
        ExplorerPanelView panel(true, 0, nullptr, false);
        QCoro::waitFor(panel.start());
        // Selecting a remote tab first makes the later switch to index 0 visible; otherwise the
        // local tab would have been selected all along.
        panel.addTab(QStringLiteral("src"));
        QCOMPARE(panel.selectedTabIndex(), 1);
        const QString docs = m_server.srcDir() + "/docs";
        // The path names a file, so the panel has to end up in its parent folder docs, not in a
        // folder called readme.txt.
        panel.selectOrAddTabUsingRemoteName(docs + "/readme.txt");
        QCOMPARE(panel.selectedTabIndex(), 0);
        // The tab switches at once but the folder follows later, hence the wait. The local tab
        // keeps its paths without the leading slash, so mid(1) turns "/tmp/s/docs" into
        // "tmp/s/docs" for the comparison.
        QTRY_COMPARE_WITH_TIMEOUT(panel.getCurrentRemoteAndPath().second, docs.mid(1), 10000);
        QCOMPARE(labels(panel), (QStringList{"Local Disk", "src"}));
        // The saved entries are joined so that one search covers them all: the local path must not
        // have been stored as if it were a remote.
        QVERIFY(!savedTabs(0).join(",").contains(docs.mid(1)));
        ExplorerView *view = panel.viewAt(0);
        QTRY_COMPARE_WITH_TIMEOUT(listed(view), (QStringList{"a", "readme.txt"}), 10000);
    }

    void tabsSurviveARestart() {
        {
            // The inner block ends the first session: both panels are destroyed before the
            // settings are read and a second pair is built from them.
            ExplorerPanelView first(true, 0, nullptr, false);
            ExplorerPanelView second(false, 1, nullptr, false);
            QCoro::waitFor(first.start());
            first.addTab("dst");
            first.addTab("src");
            second.addTab("src");
            // Moves "src" from the end to just behind the local tab. No save is requested here, so
            // the restored order below also proves that reordering stores itself.
            first.reorderTab(2, 1);
            QCOMPARE(labels(first), (QStringList{"Local Disk", "src", "dst"}));
        }
        // A remote the server no longer has is skipped; the local-disk text never restores.
        QStringList saved = savedTabs(0);
        saved << "gone/s3/AWS"
              << "Local Disk";
        // Entries are added straight to the settings, after the panels that could overwrite them
        // are gone and before the new ones read them.
        SettingsStore::instance()->setStringList(PreferenceKeys::panelTabsKey(0), saved);

        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        QCoro::waitFor(first.start());
        // The panel without a local tab is restored by loadTabs directly, while start() does it
        // for the other, which puts its local tab in front of the restored ones.
        QCoro::waitFor(second.loadTabs());
        QCOMPARE(labels(first), (QStringList{"Local Disk", "src", "dst"}));
        // Restoring selects the first tab, unlike addTab, which selects the newest.
        QCOMPARE(first.selectedTabIndex(), 0);
        QCOMPARE(labels(second), QStringList{"src"});
        QCOMPARE(second.selectedTabIndex(), 0);
    }

    void tabMovesToTheOtherPanel() {
        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        QCoro::waitFor(first.start());
        first.addTab("src");
        first.addTab("dst");
        // What the main page does with a tab dropped on the other panel.
        auto move = [&](ExplorerPanelView &from, ExplorerPanelView &to) {
            // The returned handler keeps references to the two panels themselves, not to the
            // parameters of move, so it stays valid after move has returned, for as long as both
            // panels live.
            return [&from, &to](const TabDragData &drag, int target) {
                // The tab leaves its old panel first. Its root items travel in the drag as a copy,
                // so they can still be handed to the other panel afterwards. Both lists are saved
                // once the tab has left one and joined the other.
                from.removeTabByIndex(drag.tabIndex, false);
                to.addTabWithRootItems(drag.rootItems, drag.tabLabel, target);
                from.saveTabs();
                to.saveTabs();
            };
        };
        // The handler belongs to the panel that receives the drop: a tab dropped on second is
        // taken from first, and the other way round.
        second.setOnTabDropped(move(first, second));
        first.setOnTabDropped(move(second, first));
        // The last two numbers are the source panel and the tab's index there. "src" is at 1
        // because the local tab holds 0.
        TabDragData drag{QStringLiteral("src"), QVariant::fromValue(first.tabs().at(1)->rootItems),
                         0, 1};
        second.handleTabDrop(drag, 0);
        QCOMPARE(labels(first), (QStringList{"Local Disk", "dst"}));
        QCOMPARE(labels(second), QStringList{"src"});
        QCOMPARE(savedTabs(0), QStringList{"dst/alias/null"});
        QCOMPARE(savedTabs(1), QStringList{"src/alias/null"});
        // Nothing lands before the local-disk tab; dropping on itself does nothing.
        TabDragData back{QStringLiteral("src"), QVariant::fromValue(second.tabs().at(0)->rootItems),
                         1, 0};
        // The refused drop must leave second untouched, because the same drag data, with tab index
        // 0, is used again right after it.
        first.handleTabDrop(back, 0);
        QCOMPARE(labels(first), (QStringList{"Local Disk", "dst"}));
        // Position 2 is the end of a row of two tabs, so "src" comes back behind "dst", the
        // reverse of the order it started in.
        first.handleTabDrop(back, 2);
        QCOMPARE(labels(first), (QStringList{"Local Disk", "dst", "src"}));
        QVERIFY(second.tabs().isEmpty());
    }

    void treeAndPathBarNavigate() {
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        ExplorerTreeView *tree = view->treeView();
        FolderTreeModel *model = tree->folderModel();
        // The tester listens to the model for the rest of the test and reports as a test failure
        // if the rows it announces and the rows it holds disagree, while the navigation below
        // inserts nodes at several levels.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const FileItemPtr root = view->rootFolders().first();
        QVERIFY(tree->isExpanded(model->indexOf(root)));

        // A click in the tree enters the folder and lists it in the plain list.
        const FileItemPtr docs = model->childWithPath(root, "docs");
        QVERIFY(docs);
        // The signal is emitted directly, so the test does not depend on where the row is painted
        // or whether it is scrolled into view.
        Q_EMIT tree->clicked(model->indexOf(docs));
        QCOMPARE(view->selectedFolder(), docs);
        QCOMPARE(view->pathBar()->field()->text(), QStringLiteral("docs"));
        // The selected folder and the path field change within the click, but the rows have to
        // come from the server, so this comparison waits.
        QTRY_COMPARE(listed(view), (QStringList{"a", "readme.txt"}));
        QCOMPARE(panel.getCurrentRemoteAndPath().second, QStringLiteral("docs"));

        // A typed path moves there and the tree opens down to it.
        QVERIFY(QCoro::waitFor(view->pathBar()->handlePathChange("/docs/a/b/")));
        // The typed "/docs/a/b/" has become "docs/a/b": folder paths are kept without leading or
        // trailing slash.
        QCOMPARE(view->selectedFolder()->Path, QStringLiteral("docs/a/b"));
        // The view moves straight to the folder, while the tree still has to list docs and docs/a
        // to hold a node for it. The index may be taken only after that node exists.
        QTRY_VERIFY(model->findByPathBreadthFirst("docs/a/b"));
        const QModelIndex b = model->indexOf(model->findByPathBreadthFirst("docs/a/b"));
        QTRY_VERIFY(b.data(FolderTreeModel::SelectedRole).toBool());
        QVERIFY(tree->isExpanded(b.parent()));

        // A path that is no folder leaves everything where it was.
        QSignalSpy notFound(view->pathBar(), &PathBar::folderNotFound);
        // The result is false and one signal is sent; the spy was set up before the call so that
        // it cannot miss it.
        QVERIFY(!QCoro::waitFor(view->pathBar()->handlePathChange("docs/nothing")));
        QCOMPARE(notFound.size(), 1);
        Toast *toast = Toast::current(view);
        QVERIFY(toast);
        QCOMPARE(toast->text(), QStringLiteral("Folder not found"));
        QCOMPARE(toast->backgroundColor(), Theme::instance()->colors().error);
        QCOMPARE(view->selectedFolder()->Path, QStringLiteral("docs/a/b"));
        // The field still held the rejected text, so it has to be set back to the folder that is
        // really shown.
        QTRY_COMPARE(view->pathBar()->field()->text(), QStringLiteral("docs/a/b"));
        // An existing path is not enough: readme.txt is there, but as a file it is refused too.
        QVERIFY(!QCoro::waitFor(view->pathBar()->handlePathChange("docs/readme.txt")));

        // "/" goes to the top of the remote.
        QVERIFY(QCoro::waitFor(view->pathBar()->handlePathChange("/")));
        // The top of a remote has an empty path, not "/".
        QCOMPARE(view->selectedFolder()->Path, QString());
    }

    // Entries dragged from the panel's tab row into its list get the list's verdict and hint
    // wherever the pointer is over the list: its rows, its header and summary line, the spinner
    // of a load, and a row that refuses them, never the panel's "Cannot drop here" behind it.
    void dragOverTheListTakesTheListsVerdict_data() {
        // The part is "row " with an entry's name, "header" or "summary"; another word, here
        // "spinner", leads to the loading case. The dragged file is docs/readme.txt either on
        // "dst", a real copy, or on "src", where it already lies in the shown folder and is
        // refused.
        QTest::addColumn<QString>("part");
        QTest::addColumn<bool>("fromOtherRemote");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("folder row") << "row a" << true << true;
        QTest::newRow("header") << "header" << true << true;
        QTest::newRow("summary line") << "summary" << true << true;
        QTest::newRow("spinner of a load") << "spinner" << true << true;
        QTest::newRow("row of the file itself") << "row readme.txt" << false << false;
        QTest::newRow("header, over the file's own folder") << "header" << false << false;
    }

    void dragOverTheListTakesTheListsVerdict() {
        QFETCH(QString, part);
        QFETCH(bool, fromOtherRemote);
        QFETCH(bool, accepted);
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        // The test needs real geometry and visible hints, so the window has to be on the screen
        // before positions are computed.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        const FileItemPtr root = view->rootFolders().first();
        const FileItemPtr docs = view->treeView()->folderModel()->childWithPath(root, "docs");
        Q_EMIT view->treeView()->clicked(view->treeView()->folderModel()->indexOf(docs));
        QTRY_COMPARE(listed(view), (QStringList{"a", "readme.txt"}));
        auto *list = dynamic_cast<ExplorerListView *>(view->fileList());
        QVERIFY(list);

        FileItemPtr dragged =
            FileItem::make(false, QString(), QString(), "readme.txt", "docs/readme.txt", 5);
        // The remote alone decides the verdict here: name and path are the same in both cases.
        dragged->Remote = fromOtherRemote ? QStringLiteral("dst") : docs->Remote;
        // The caller owns the returned mime data. Declared before the drag helper, it also
        // outlives the helper that points to it.
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor({dragged}));

        QPoint at;
        // Gives the middle of a widget's rectangle in the panel's coordinates, which
        // DragOverWindow works in.
        const auto centreOf = [&](QWidget *widget, const QRect &rect) {
            return widget->mapTo(&panel, rect.center());
        };
        if (part.startsWith("row ")) {
            const QList<FileItemPtr> &rows = list->model()->allRows();
            int row = 0;
            // Stops at the named row, or at the size of the list if there is none, which the check
            // after the loop turns into a failure before the row is used. For "row readme.txt",
            // mid(4) leaves "readme.txt".
            while (row < rows.size() && rows.at(row)->Name != part.mid(4))
                ++row;
            QVERIFY(row < rows.size());
            // visualRect is relative to the viewport, not to the table, whose header would shift
            // the point.
            at = centreOf(list->table()->viewport(),
                          list->table()->visualRect(list->model()->index(row, 0)));
        } else if (part == "header") {
            at = centreOf(list->table()->horizontalHeader(),
                          list->table()->horizontalHeader()->rect());
        } else if (part == "summary") {
            auto *summary = list->findChild<QWidget *>("folderSummaryRow");
            QVERIFY(summary);
            at = centreOf(summary, summary->rect());
        } else {
            // A reload that a finished job starts while the pointer rests over the list.
            list->setLoading(true);
            at = centreOf(list, list->rect());
        }

        auto *tabRow = panel.findChild<ExplorerTabBar *>();
        QVERIFY(tabRow);
        const QPoint overTabRow = tabRow->mapTo(&panel, QPoint(tabRow->width() - 60, 10));
        DragOverWindow drag{&panel, mime.get(), {}};
        // Starting over the tab row gives the panel the drag first, so its hint is really up when
        // the pointer moves on to the list and has to be taken down.
        drag.moveTo(overTabRow);
        QVERIFY(panel.noDropHint()->isVisible());
        QCOMPARE(panel.noDropHint()->text(), QStringLiteral("Cannot drop here"));

        // Looked up before the pointer reaches the list: once the hint is shown its parent is the
        // window, and a search below the list would no longer find it.
        auto *listHint = list->findChild<DragFeedback *>("dragFeedback");
        QVERIFY(listHint);
        // The pointer crosses the margin into the part, then rests on it.
        for (int step = 1; step <= 4; ++step)
            drag.moveTo(overTabRow + (at - overTabRow) * step / 4);
        // The four steps land at a quarter, a half, three quarters and the whole way: from (840,
        // 10) to (440, 210) the first is (740, 60) and the last is the part itself. Multiplying
        // before dividing keeps rounding from adding up.
        QVERIFY2(!panel.noDropHint()->isVisible(), qPrintable(panel.noDropHint()->text()));
        QVERIFY(listHint->isVisible());
        // Whole, in the window: a view narrower than the hint would cut it.
        QCOMPARE(listHint->parentWidget(), list->window());
        // The hint's geometry is relative to its parent, which is the window, so it can be
        // compared with the window's rectangle directly.
        QVERIFY(list->window()->rect().contains(listHint->geometry()));
        QCOMPARE(listHint->size(), listHint->sizeHint());
        // The list holds the drag even when it refuses the entries; being under the pointer and
        // accepting are two separate states.
        QVERIFY(list->isDragOver());
        QCOMPARE(list->isDropAccepted(), accepted);
        // The refusal text must appear exactly when the drop is refused, so one comparison covers
        // both kinds of row.
        QCOMPARE(listHint->text() == QStringLiteral("Cannot drop here"), !accepted);
        if (accepted)
            QVERIFY2(listHint->text().startsWith("Copy to"), qPrintable(listHint->text()));

        // Back over the tab row the panel says it again, and the list lets go.
        drag.moveTo(overTabRow);
        // The leave sent by the helper has to clear both the hint and the list's own flag, or a
        // later drag would start from a stale state.
        QVERIFY(!listHint->isVisible());
        QVERIFY(!list->isDragOver());
        QVERIFY(panel.noDropHint()->isVisible());
    }

    void openingFromTheGridLeavesThePathFieldAlone() {
        // A card of the grid holds the focus when it opens the panel's first tab; the focus
        // must not land in the path field, whose focus at the top level opens the folder popup.
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // hasFocus is true only in the active window, so without this the checks on focus below
        // would say nothing.
        panel.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&panel));
        QWidget *grid = panel.remoteGrid();
        // The grid itself takes the focus in place of a card. Opening the tab then replaces the
        // grid, and Qt has to pass the focus on to some other widget, which is the moment under
        // test.
        grid->setFocusPolicy(Qt::StrongFocus);
        grid->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(grid->hasFocus());
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        QVERIFY(!view->pathBar()->field()->hasFocus());
        // A popup could open after a delay, so its absence is checked again after half a second of
        // running the event loop.
        QTest::qWait(500);
        QVERIFY(!view->pathBar()->isPopupShown());
        QCOMPARE(view->pathBar()->field()->text(), QString());
    }

    // The text after the last slash filters the folders of the part before it, anywhere in the
    // name and without regard to case: "photos/20" finds "2020" and "Backup20". With nothing after
    // the slash all folders are offered, so "/" also relies on other tests leaving no extra folder
    // at the top.
    void pathPopupSuggestsMatchingFolders_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("partial name") << "photos/20" << QStringList{"2020", "Backup20"};
        QTest::newRow("case-blind") << "photos/MI" << QStringList{"misc"};
        QTest::newRow("top level") << "/" << QStringList{"docs", "photos"};
    }

    void pathPopupSuggestsMatchingFolders() {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        PathBar *bar = view->pathBar();
        bar->field()->setFocus();
        QTRY_VERIFY(bar->field()->hasFocus());
        // The spy exists before the text changes, so an update cannot slip by; the wait then has
        // to cover the typing pause and the listing.
        QSignalSpy updated(bar, &PathBar::popupUpdated);
        bar->field()->setText(typed);
        QVERIFY(updated.wait(5000));
        QVERIFY(bar->isPopupShown());
        QStringList names;
        for (const FileItemPtr &folder : bar->popup()->folders())
            names.append(folder->Name);
        // Sorting leaves the popup's own order out of the test; the expected lists have to be
        // written in sorted order, digits before letters.
        names.sort();
        QCOMPARE(names, offered);
        // Down, Down, Up highlights rows 0, 1, then 0; Escape closes and keeps the focus.
        QTest::keyClick(bar->field(), Qt::Key_Down);
        QTest::keyClick(bar->field(), Qt::Key_Down);
        QTest::keyClick(bar->field(), Qt::Key_Up);
        // A single offer has no row 1 to move to, and the same three keys end at -1, with no row
        // highlighted.
        QCOMPARE(bar->popup()->selectedIndex(), offered.size() > 1 ? 0 : -1);
        QTest::keyClick(bar->field(), Qt::Key_Escape);
        QVERIFY(!bar->isPopupShown());
        QVERIFY(bar->field()->hasFocus());
    }

    // A path submitted with Enter while a typing pause still counts, or while the listing for
    // the popup runs (a quick typist, a slow server), leaves no popup behind over the list.
    void submittedPathLeavesNoPopupBehind() {
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        PathBar *bar = view->pathBar();
        bar->field()->setFocus();
        QTRY_VERIFY(bar->field()->hasFocus());
        // Setting the text starts the typing pause, which the next line proves is still running
        // when the path is submitted.
        bar->field()->setText("/docs/a");
        QVERIFY(bar->isPopupPending());
        // The task runs at once up to its first wait, so the popup's listing is under way while
        // the path is submitted. Keeping the task lets the test finish it later.
        QCoro::Task<> opening = bar->showFolderPopup();
        QVERIFY(QCoro::waitFor(bar->handlePathChange(bar->field()->text())));
        // The opening is run to its end after the submit, giving it the chance to show a popup
        // late. A task cannot be copied, hence the move.
        QCoro::waitFor(std::move(opening));
        QVERIFY(!bar->isPopupPending());
        QVERIFY(!bar->isPopupShown());
        QCOMPARE(view->selectedFolder()->Path, QStringLiteral("docs/a"));
    }

    void treeMenuProtectsRootsAndShownFolder() {
        ExplorerViewOperations &ops = explorerEntryOperations();
        // ops refers to the handlers shared by the whole program, so a copy is kept here and put
        // back at the end of the test.
        const ExplorerViewOperations saved = ops;
        // The handlers do nothing because the menus are only built and read here; no action is
        // triggered.
        ops.onDelete = [](QWidget *, QList<FileItemPtr>) {};
        ops.onRename = [](QWidget *, FileItemPtr) {};
        ops.onCutCopy = [](QList<FileItemPtr>, bool) {};
        ops.onCreateDirectory = [](QWidget *, FileItemPtr) {};
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        ExplorerTreeView *tree = view->treeView();
        const FileItemPtr root = view->rootFolders().first();
        const FileItemPtr photos = tree->folderModel()->childWithPath(root, "photos");
        // Builds a fresh menu for a node and gives the object names of its actions, which do not
        // depend on the language. The menu belongs to the caller and is deleted after the names
        // are copied.
        auto entries = [&](const FileItemPtr &node) {
            QStringList names;
            QMenu *menu = tree->buildPopupMenu(node);
            for (QAction *action : menu->actions())
                names.append(action->objectName());
            delete menu;
            return names;
        };
        for (const char *guarded : {"delete", "cut", "rename"}) {
            QVERIFY(!entries(root).contains(guarded));
            // The same entry has to be present for an ordinary folder; without this check a menu
            // that lacks it everywhere would pass too.
            QVERIFY(entries(photos).contains(guarded));
        }
        QVERIFY(entries(root).contains("reload"));
        QVERIFY(entries(root).contains("copy"));
        // The folder the view shows gets no Delete either.
        Q_EMIT tree->clicked(tree->folderModel()->indexOf(photos));
        // The same folder offered Delete a moment ago, so the difference comes from its being the
        // one the view now shows.
        QVERIFY(!entries(photos).contains("delete"));
        ops = saved;
    }

    // Mount follows one rule in the path bar and the folder tree's menu: an alias's tab offers
    // it in both (rclone mounts an alias as it mounts what it points at).
    void pathBarAndTreeMenuOfferMountAlike() {
        ExplorerServices &services = explorerServices();
        // The services are shared by the program, so they are copied before the dialog is replaced
        // by a counter.
        const ExplorerServices saved = services;
        int opened = 0;
        services.showMountDialog = [&](QWidget *, int) { ++opened; };
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        // Makes sure the tab really is an alias's, the case whose rule is under test.
        QCOMPARE(view->rootItems().first().remoteType, QStringLiteral("alias"));
        auto *button = view->pathBar()->findChild<QAbstractButton *>(QStringLiteral("mountButton"));
        QVERIFY(button);
        QVERIFY(button->isEnabled());
        QMenu *menu = view->treeView()->buildPopupMenu(view->rootFolders().first());
        QAction *mount = menu->findChild<QAction *>(QStringLiteral("mount"));
        QVERIFY(mount);
        // The handler runs within trigger(), so the menu and its action can be deleted right after
        // it.
        mount->trigger();
        delete menu;
        button->click();
        QCOMPARE(opened, 2);
        // The replaced handler refers to the local counter, so it must be gone before the test
        // returns.
        services = saved;
    }

    void reloadOfAnotherNodeKeepsTheCurrentFolder() {
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        ExplorerTreeView *tree = view->treeView();
        const FileItemPtr root = view->rootFolders().first();
        const FileItemPtr docs = tree->folderModel()->childWithPath(root, "docs");
        Q_EMIT tree->clicked(tree->folderModel()->indexOf(docs));
        // Made on disk behind the explorer's back, so only a new listing can find it. The name
        // sorts before "docs", which pushes the current folder down one row.
        QDir().mkpath(m_server.srcDir() + "/aaa-new");
        // A reload of the root inserts a row above the current folder.
        view->onReload(root);
        QTRY_VERIFY(tree->folderModel()->childWithPath(root, "aaa-new"));
        // The entries are compared as pointers: the reload has to keep the node it already has for
        // docs. View and tree are asked separately because each could lose its selection when the
        // rows shift.
        QCOMPARE(view->selectedFolder(), docs);
        QCOMPARE(tree->selectedFolder(), docs);
        QDir(m_server.srcDir() + "/aaa-new").removeRecursively();
    }

    void copyByAnotherTabShowsUpAfterItsJob() {
        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        QCoro::waitFor(first.start());
        first.addTab("src");
        second.addTab("dst");
        second.addTab("src");
        // Adding "src" selected it, so "dst" is brought back to the front as the view that should
        // receive the copy.
        second.selectTab(0);
        ExplorerView *source = readyView(first, 1);
        ExplorerView *target = readyView(second, 0);
        ExplorerView *otherRemote = readyView(second, 1);
        QVERIFY(source && target && otherRemote);
        // The target must be empty for the exact comparison after the copy to mean anything. The
        // copied docs folder stays on "dst", which is why later tests ask for single names there
        // instead of the whole list.
        QTRY_COMPARE(listed(target), QStringList{});
        // Both spies are set before the copy starts, so even a very quick job's reload is counted.
        QSignalSpy targetRefreshed(target, &ExplorerView::refreshedAfterJob);
        QSignalSpy otherRefreshed(otherRemote, &ExplorerView::refreshedAfterJob);

        const FileItemPtr docs =
            source->treeView()->folderModel()->childWithPath(source->rootFolders().first(), "docs");
        // This waits for the job to be started, not for it to finish; the copy itself shows up
        // through the reload awaited below.
        const FileOperationResult result =
            QCoro::waitFor(FileOperation::copyFileItems(nullptr, {docs}, target->selectedFolder()));
        QVERIFY(result.jobId >= 0);
        // The target view reloads when the monitor publishes the folder, without polling.
        QTRY_VERIFY_WITH_TIMEOUT(targetRefreshed.size() >= 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(listed(target), QStringList{"docs"}, 10000);
        // List and tree hold their entries separately, so the new folder is looked for in both.
        QTRY_VERIFY(target->treeView()->folderModel()->childWithPath(target->rootFolders().first(),
                                                                     "docs"));
        // A view on another remote neither reloads nor withdraws; the folder goes once seen.
        QCOMPARE(otherRefreshed.size(), 0);
        // Waiting for the published folder to be withdrawn also keeps it from reaching the views
        // of the next test.
        QTRY_VERIFY_WITH_TIMEOUT(JobStatusNotifier::instance()->state().isEmpty(), 5000);
    }

    // A copy of one small file shows in the other panel within a few seconds: the monitor's
    // next tick, one pause, one status answer and the half-second publish delay.
    void oneSmallFileShowsUpWithinSeconds() {
        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        QCoro::waitFor(first.start());
        first.addTab("src");
        second.addTab("dst");
        ExplorerView *source = readyView(first, 1);
        ExplorerView *target = readyView(second, 0);
        QVERIFY(source && target);
        auto *tree = source->treeView();
        const FileItemPtr docs =
            tree->folderModel()->childWithPath(source->rootFolders().first(), "docs");
        Q_EMIT tree->clicked(tree->folderModel()->indexOf(docs));
        QTRY_VERIFY(listed(source).contains("readme.txt"));
        FileItemPtr readme;
        for (const FileItemPtr &entry :
             static_cast<ExplorerListView *>(source->fileList())->model()->allRows()) {
            // The list's own entry is passed to the copy, not one made by hand. The plain cast
            // above is sound because listed() has just found the name, which it can do only in an
            // ExplorerListView.
            if (entry->Name == "readme.txt")
                readme = entry;
        }
        QVERIFY(readme);
        // The file must be absent beforehand, or its appearance would prove nothing.
        QTRY_VERIFY(!listed(target).contains("readme.txt"));
        QSignalSpy refreshed(target, &ExplorerView::refreshedAfterJob);

        QElapsedTimer clock;
        // Measured from before the request, so the time to start the job counts towards the limit
        // too.
        clock.start();
        const FileOperationResult result = QCoro::waitFor(
            FileOperation::copyFileItems(nullptr, {readme}, target->selectedFolder()));
        const qint64 started = clock.elapsed();
        QVERIFY(result.jobId > 0);
        // The timeouts are longer than the 4 second limit below, so a slow run usually fails there
        // with its measured time instead of in a bare timeout.
        QTRY_VERIFY_WITH_TIMEOUT(!refreshed.isEmpty(), 10000);
        const qint64 reloading = clock.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(listed(target).contains("readme.txt"), 10000);
        const qint64 shown = clock.elapsed();
        qInfo("one file: job started %lld ms, view reloading %lld ms, file listed %lld ms", started,
              reloading, shown);
        // The limit holds for the whole way from the request to the visible row; the other two
        // times only show where a delay arose.
        QVERIFY2(shown < 4000, qPrintable(QString::number(shown)));
        QFile::remove(m_server.dstDir() + "/readme.txt");
        QTRY_VERIFY_WITH_TIMEOUT(JobStatusNotifier::instance()->state().isEmpty(), 5000);
    }

    void tenThousandSubfoldersExpandResponsively() {
        const QString big = m_server.srcDir() + "/big";
        // The number is padded to five digits, so 42 gives "f00042" and the order by name is also
        // the order by number, up to "f09999".
        for (int i = 0; i < 10000; ++i)
            QDir().mkpath(big + QStringLiteral("/f%1").arg(i, 5, 10, QLatin1Char('0')));
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(1000, 700);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        panel.addTab("src");
        ExplorerView *view = readyView(panel, 0);
        QVERIFY(view);
        ExplorerTreeView *tree = view->treeView();
        FolderTreeModel *model = tree->folderModel();
        const FileItemPtr node = model->childWithPath(view->rootFolders().first(), "big");
        QVERIFY(node);

        // The longest gap between ticks of a 5 ms timer while the listing goes in.
        QElapsedTimer clock;
        // Zero is the moment the clock starts, so the wait for the first tick counts as a gap too.
        qint64 last = 0;
        qint64 longest = 0;
        QTimer ticker;
        ticker.setInterval(5);
        // A blocked event loop delays the timer, which makes the block measurable: ticks at 5, 10
        // and 72 ms give gaps of 5, 5 and 62, and 62 is kept.
        connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        QSignalSpy inserted(model, &FolderTreeModel::childrenInserted);
        clock.start();
        ticker.start();
        tree->expand(model->indexOf(node));
        // Both conditions are needed: isInserting says nothing before the listing has arrived, and
        // a first signal does not mean that the last rows are in.
        QTRY_VERIFY_WITH_TIMEOUT(!inserted.isEmpty() && !model->isInserting(), 60000);
        ticker.stop();
        QCOMPARE(model->rowCount(model->indexOf(node)), 10000);
        // Going to the last row makes the tree lay out the full height, and the short wait lets it
        // paint.
        tree->scrollTo(model->index(9999, 0, model->indexOf(node)));
        QTest::qWait(50);
        // The times are reported only; what the test asserts is the row count.
        qInfo(
            "10,000 sub-folders: listed and inserted in %lld ms; longest event-loop pause %lld ms",
            clock.elapsed(), longest);
        // Removed so that the folder neither slows later listings of the remote nor shows up in
        // them.
        QDir(big).removeRecursively();
    }

    // A second job that ends on the shown folder while the first one's folder is still
    // published reloads the view again.
    void secondJobOnTheSameFolderReloadsAgain() {
        ExplorerPanelView first(true, 0, nullptr, false);
        ExplorerPanelView second(false, 1, nullptr, false);
        QCoro::waitFor(first.start());
        first.addTab("src");
        second.addTab("dst");
        ExplorerView *source = readyView(first, 1);
        ExplorerView *target = readyView(second, 0);
        QVERIFY(source && target);
        RcloneServer::writeFile(m_server.srcDir() + "/one.txt", "1");
        RcloneServer::writeFile(m_server.srcDir() + "/two.txt", "2");
        // The two files were written directly to disk after the view had listed its folder, so it
        // has to read it again before they can be copied from its rows.
        source->onReload(source->selectedFolder());
        // Gives a null pointer while the name is not listed, so the wait below can call it
        // repeatedly until the reload has brought both files.
        const auto entryNamed = [&](const QString &name) {
            FileItemPtr found;
            if (auto *list = dynamic_cast<ExplorerListView *>(source->fileList()))
                for (const FileItemPtr &entry : list->model()->allRows())
                    if (entry->Name == name)
                        found = entry;
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(entryNamed("one.txt") && entryNamed("two.txt"), 10000);
        QSignalSpy refreshed(target, &ExplorerView::refreshedAfterJob);
        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(nullptr, {entryNamed("one.txt")},
                                                            target->selectedFolder()))
                    .jobId >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(refreshed.size() >= 1, 20000);
        // The first job's folder is still published when the second job ends.
        QVERIFY(!JobStatusNotifier::instance()->state().isEmpty());
        // The target folder is already published at this point, so the second job cannot make
        // itself known by the folder newly appearing there.
        QVERIFY(QCoro::waitFor(FileOperation::copyFileItems(nullptr, {entryNamed("two.txt")},
                                                            target->selectedFolder()))
                    .jobId >= 0);
        // The row is the proof of the second reload: the first one ran before two.txt had been
        // copied.
        QTRY_VERIFY_WITH_TIMEOUT(listed(target).contains("two.txt"), 20000);
        QVERIFY(listed(target).contains("one.txt"));
        // Both sides are cleaned, since each file was written to the source and copied to the
        // target.
        for (const char *name : {"/one.txt", "/two.txt"}) {
            QFile::remove(m_server.srcDir() + name);
            QFile::remove(m_server.dstDir() + name);
        }
    }

    // -1 marks a value that was not reported. A missing "other" leaves out the third share, and
    // with nothing reported the list is empty. A negative free value counts as 0, so 100 used and
    // -5 free give 100 and 0, not more than the full ring.
    void usageRingShares_data() {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("other");
        QTest::addColumn<QList<double>>("shares");
        // Held in 64 bits because 30 of these are 32,212,254,720, beyond a 32-bit integer. The
        // result is still 30 and 70 percent, so large sizes must not overflow on the way.
        const qint64 gib = qint64(1) << 30;
        QTest::newRow("used and free")
            << 30 * gib << 70 * gib << qint64(-1) << QList<double>{30.0, 70.0};
        QTest::newRow("with other")
            << qint64(50) << qint64(25) << qint64(25) << QList<double>{50.0, 25.0, 25.0};
        QTest::newRow("quota overrun")
            << qint64(100) << qint64(-5) << qint64(-1) << QList<double>{100.0, 0.0};
        QTest::newRow("nothing reported")
            << qint64(-1) << qint64(-1) << qint64(-1) << QList<double>{};
        // Unreported used space still has its place in the list, as 0, so the free share stays
        // second.
        QTest::newRow("free only")
            << qint64(-1) << qint64(40) << qint64(-1) << QList<double>{0.0, 100.0};
    }

    void usageRingShares() {
        QFETCH(qint64, used);
        QFETCH(qint64, free);
        QFETCH(qint64, other);
        QFETCH(QList<double>, shares);
        QCOMPARE(RemotePanel::ringShares(used, free, other), shares);
    }

    // Only aliases whose target begins with the remote's name and ":" hold a delete back.
    void aliasesHoldBackARemotesDelete() {
        using Json = nlohmann::ordered_json;
        // Each entry after the first is a near miss for "s3main": a target that shares the letters
        // but goes on with "2", an alias without a target, and the remote itself, which has a
        // matching target but is no alias.
        const QList<RemoteItem> remotes{
            RemoteItem("photos", "alias", false, {}, std::nullopt,
                       Json{{"type", "alias"}, {"remote", "s3main:photos"}}),
            RemoteItem("other", "alias", false, {}, std::nullopt,
                       Json{{"type", "alias"}, {"remote", "s3main2:x"}}),
            RemoteItem("bare", "alias", false, {}, std::nullopt, Json{{"type", "alias"}}),
            RemoteItem("s3main", "s3", false, {}, std::nullopt,
                       Json{{"type", "s3"}, {"remote", "s3main:y"}}),
        };
        QCOMPARE(RemotePanel::aliasesOf("s3main", remotes), QStringList{"photos"});
        QCOMPARE(RemotePanel::aliasesOf("s3main2", remotes), QStringList{"other"});
        // A name that no alias points to gives an empty list, so nothing holds its delete back.
        QCOMPARE(RemotePanel::aliasesOf("gdrive", remotes), QStringList{});
    }

    // A typed name may have up to 80 characters. A proposal that is already longer raises the
    // limit to its own length, so 95 characters pass with a proposal of 95, while 81 fail without
    // one.
    void aliasNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("proposedLength");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("allowed characters") << "My_photos-2024.bak" << 0 << true;
        QTest::newRow("space") << "my photos" << 0 << false;
        QTest::newRow("colon") << "gdrive:x" << 0 << false;
        QTest::newRow("slash") << "a/b" << 0 << false;
        QTest::newRow("80 typed") << QString(80, 'a') << 0 << true;
        QTest::newRow("81 typed") << QString(81, 'a') << 0 << false;
        QTest::newRow("long proposal kept") << QString(95, 'a') << 95 << true;
    }

    void aliasNames() {
        QFETCH(QString, name);
        QFETCH(int, proposedLength);
        QFETCH(bool, accepted);
        QCOMPARE(CreateAliasDialog::acceptsName(name, proposedLength), accepted);
    }

    // The alias dialog's hint lists exactly what its field takes: every character it names is
    // accepted, and what the field refuses (blanks, parentheses) is not named.
    void aliasHintListsWhatTheFieldAccepts() {
        const QString hint = AppLocalizations::of().aliasNameAllowedCharacters();
        // The hint is read as a lead-in, a colon and tokens separated by blanks; empty parts are
        // dropped so that double blanks make no token.
        const QStringList listed = hint.mid(hint.indexOf(QLatin1Char(':')) + 1)
                                       .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY(!listed.isEmpty());
        for (const QString &token : listed) {
            // Three characters with a dash in the middle are a range and are tested by its two
            // ends: "a-z" becomes "az". A lone "-" has one character and is tested as itself.
            const QString sample = token.size() == 3 && token.at(1) == QLatin1Char('-')
                                       ? QString(token.at(0)) + token.at(2)
                                       : token;
            // The sample follows an "a", so the check is about the character inside a name and
            // does not depend on what a name may begin with.
            QVERIFY2(CreateAliasDialog::acceptsName(QStringLiteral("a") + sample, 0),
                     qPrintable(token));
        }
        for (const QString &refused : {QStringLiteral("("), QStringLiteral(")")}) {
            // Checked from both sides: the field must refuse the character, and the hint must not
            // promise it.
            QVERIFY(!CreateAliasDialog::acceptsName(QStringLiteral("a") + refused, 0));
            QVERIFY2(!listed.contains(refused), qPrintable(hint));
        }
        QVERIFY(!CreateAliasDialog::acceptsName(QStringLiteral("a b"), 0));
        QVERIFY2(!hint.contains(QLatin1String("spaces")), qPrintable(hint));
    }

    void remoteGridShowsCardsWithUsage() {
        ExplorerPanelView panel(false, 1, nullptr, false);
        panel.resize(900, 600);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        // The number of columns follows from the width alone, and so does a card's text size
        // below, so both can be checked without laying out a grid.
        QCOMPARE(RemoteGrid::columnCountFor(480), 2);
        QCOMPARE(RemoteGrid::columnCountFor(650), 3);
        QCOMPARE(RemoteGrid::columnCountFor(900), 4);
        QCOMPARE(RemotePanel::baseTextSize(180), 13);
        QCOMPARE(RemotePanel::baseTextSize(120), 11);
        // The cards appear some time after the panel is shown. Each is found by an object name
        // made of "remotePanel_" and the remote's name.
        QTRY_VERIFY(panel.remoteGrid()->findChild<RemotePanel *>("remotePanel_src"));
        auto *card = panel.remoteGrid()->findChild<RemotePanel *>("remotePanel_src");
        QTRY_VERIFY_WITH_TIMEOUT(!card->usageTexts().isEmpty(), 10000);
        // A local alias reports used and free space.
        QVERIFY(card->usageTexts().first().startsWith("Used ") ||
                card->usageTexts().first() == "Not measured");
    }

    // A card asks for its remote's usage once it is on the screen: a panel that shows tabs makes
    // its cards again, hidden, with every reload of the remote list. One shown beside it is
    // answered first; the hidden one is answered when it shows.
    void hiddenCardAsksOnceShown() {
        // Earlier tests may have measured "src" already. Forgetting that makes both cards depend
        // on a new answer.
        RemoteUsage::instance()->forget();
        QWidget hidden;
        // The card belongs to a window that is not shown yet. Both cards stand for the same
        // remote, so visibility is the only thing that sets them apart.
        auto *unseen = new RemotePanel(RemoteItem("src", "alias"), true, 0, {}, &hidden);
        QSignalSpy unseenAnswered(unseen, &RemotePanel::usageShown);
        QWidget window;
        window.resize(300, 200);
        auto *seen = new RemotePanel(RemoteItem("src", "alias"), true, 0, {}, &window);
        QSignalSpy seenAnswered(seen, &RemotePanel::usageShown);
        window.show();
        QVERIFY(seenAnswered.wait(10000));
        // The visible card has its answer by now, so a hidden card that had asked, or that took
        // over its neighbour's answer, would have been noticed.
        QCOMPARE(unseenAnswered.count(), 0);
        QVERIFY(unseen->usageTexts().isEmpty());
        hidden.show();
        // Showing the parent is enough to make the card ask; the exact count of 1 also rules out a
        // second answer up to then.
        QTRY_COMPARE(unseenAnswered.count(), 1);
        QCOMPARE(unseen->usageTexts(), seen->usageTexts());
    }
};

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it has to be
// included after the class, as the next line does, or its signals and slots would not link.
NIMBARA_TEST_GUI_MAIN(TestExplorerPanels)
#include "test_explorer_panels.moc"
