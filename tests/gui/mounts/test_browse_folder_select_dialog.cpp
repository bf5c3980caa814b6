/*
 * Runs the folder picker against a live rclone server holding a small folder tree, and checks
 * which folders get listed, which one is selected and what the overlay reports on closing. The
 * server, the app wiring and one exposed host window are set up once and shared by the tests. Each
 * test opens its own dialog through openAt() and closes it through resultOf(), which also hands
 * back the answer to compare.
 */
#include "app/app_wiring.h"
#include "app/startup.h"
#include "gui/mounts/browse_folder_select_dialog.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/picker/remote_folder_tree_view.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

// The mount dialog's folder picker on a real remote: the walk to the initial path, what is
// selected after it, and the path it answers.
class TestBrowseFolderSelectDialog : public QObject {
    Q_OBJECT

    RcloneServer m_server;
    QWidget *m_host = nullptr;

    BrowseFolderSelectDialog *openAt(const QString &path) {
        BrowseFolderSelectDialog *dialog =
            BrowseFolderSelectDialog::open(m_host, QStringLiteral("src"), path);
        // The outcome of the wait is dropped: after a timeout the dialog is still returned, and
        // the caller's comparisons show how far the walk got.
        if (dialog)
            QTest::qWaitFor([dialog] { return dialog->isPathLoaded(); }, 15000);
        return dialog;
    }

    // The spy must exist before accept() or reject() runs, because closed is looked up right after
    // the call, without an event loop in between. A cancel gives an invalid QVariant, so a dialog
    // that did not close answers "(open)" to stay distinct from it.
    static QVariant resultOf(BrowseFolderSelectDialog *dialog, bool ok) {
        DialogOverlay *layer = dialog->overlay();
        QSignalSpy closed(layer, &DialogOverlay::closed);
        if (ok)
            dialog->accept();
        else
            dialog->reject();
        return closed.isEmpty() ? QVariant(QStringLiteral("(open)")) : closed.first().first();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_server.start());
        installAppWiring();
        startupHooks().applicationCreated();
        m_server.useForRequests();
        // films holds only a file, which makes it the folder without sub-folders that the first
        // test needs.
        RcloneServer::writeFile(m_server.srcDir() + "/docs/films/a.mkv", "a");
        RcloneServer::writeFile(m_server.srcDir() + "/docs/notes.txt", "n");
        RcloneServer::writeFile(m_server.srcDir() + "/music/b.mp3", "b");
        m_host = new QWidget;
        m_host->resize(900, 700);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host));
    }

    void cleanupTestCase() { delete m_host; }

    void walksToTheInitialPath() {
        BrowseFolderSelectDialog *dialog = openAt(QStringLiteral("/docs/films"));
        QVERIFY(dialog);
        // The root has the empty path and comes first. The target folder is listed too, not only
        // its parents.
        QCOMPARE(dialog->listedOrder(), QStringList({"", "docs", "docs/films"}));
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("docs/films"));
        // A folder without sub-folders, once listed, offers no arrow.
        RemoteFolderTreeModel *model = dialog->treeModel();
        QVERIFY(!model->hasChildren(model->indexOf(dialog->selectedFolder())));
        QCOMPARE(resultOf(dialog, true), QVariant(QStringLiteral("docs/films")));
    }

    void stopsWhereTheWalkFails_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("missing folder") << "/docs/missing" << QStringList{"", "docs"};
        QTest::newRow("trailing slash") << "/docs/" << QStringList{"", "docs"};
        QTest::newRow("root") << "/" << QStringList{""};
        QTest::newRow("without slash") << "music" << QStringList{"", "music"};
    }
    void stopsWhereTheWalkFails() {
        QFETCH(QString, path);
        QFETCH(QStringList, listed);
        BrowseFolderSelectDialog *dialog = openAt(path);
        QVERIFY(dialog);
        QCOMPARE(dialog->listedOrder(), listed);
        // Only "music" is walked to its end. In the "/docs/missing" and "/docs/" rows docs is
        // listed, yet the selection stays on the root, so accepting answers an empty string.
        const bool found = path == QLatin1String("music");
        QCOMPARE(dialog->selectedFolder()->Path, found ? QStringLiteral("music") : QString());
        QCOMPARE(resultOf(dialog, true), QVariant(found ? QStringLiteral("music") : QString()));
    }

    void aTapSelectsAndCancelAnswersNothing() {
        BrowseFolderSelectDialog *dialog = openAt(QString());
        QVERIFY(dialog);
        RemoteFolderTreeModel *model = dialog->treeModel();
        // The root is itself a row of the model, so the top folders of the remote are its
        // children.
        const QModelIndex root = model->index(0, 0);
        QModelIndex music;
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->itemAt(model->index(row, 0, root))->Name == QLatin1String("music"))
                music = model->index(row, 0, root);
        QVERIFY(music.isValid());
        const QRect cell = dialog->treeView()->visualRect(music);
        // visualRect() is in viewport coordinates, so the click has to go to the viewport and not
        // to the view.
        QTest::mouseClick(dialog->treeView()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(dialog->selectedFolder()->Path, QStringLiteral("music"));
        // Selecting does not list.
        QVERIFY(!dialog->listedOrder().contains(QStringLiteral("music")));
        // music is still selected here, but cancelling answers an invalid value instead of its
        // path.
        QCOMPARE(resultOf(dialog, false), QVariant());
    }
};

NIMBARA_TEST_GUI_MAIN(TestBrowseFolderSelectDialog)
#include "test_browse_folder_select_dialog.moc"
