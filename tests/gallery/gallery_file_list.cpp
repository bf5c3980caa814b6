// Shows the file list over a real rclone, light and dark, and writes a picture of each:
//     gallery_file_list <output folder> [--drop]
// With --drop it also drops two rows on a folder row and pictures the confirmation, then the list
// once the confirmation is cancelled and the list holds the focus again.
#include "app/app_wiring.h"
#include "app/startup.h"
#include "core/rc/api.h"
#include "core/settings/settings_controller.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/explorer_view_operations.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_table.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace nimbara::test;

// Writes a small set of files into the served folder, then shows them in a new file list for each
// theme and saves pictures of it. Each pass applies the theme, loads the folder, selects two rows
// and sets a waiting copy before the first picture. With --drop the same two rows then serve as
// the dragged items, and the confirmation and the list after cancelling are pictured as well. The
// server must be running and chosen for requests before the list loads, and the shared copy state
// is reset before anything else is pictured.
int main(int argc, char **argv) {
    isolateEnvironment();
    QApplication app(argc, argv);
    // Arguments count by position, and --drop is seen only in second place. The output folder is
    // not created here, so it must exist already.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const bool showDrop = argc > 2 && QByteArray(argv[2]) == "--drop";
    RcloneServer server;
    if (!server.start())
        return 1;
    // The program's own wiring: explorer operations and the key handler.
    installAppWiring();
    startupHooks().applicationCreated();
    server.useForRequests(QStringLiteral("gallery"));
    // The names with /x put a file inside a folder, so the folder shows up as a row. The size
    // comes from the hash of the name, between 0 and 89,999 bytes, so the size column has varied
    // values.
    for (const char *name : {"Documents/x", "Photos/x", "Music/x", "archive.zip", "budget.xlsx",
                             "holiday.jpg", "notes.txt", "report.pdf", "song.mp3", "talk.mp4"})
        RcloneServer::writeFile(server.srcDir() + "/" + name,
                                QByteArray(int(qHash(QByteArray(name)) % 90000), 'x'));

    for (const auto &[mode, file] : {std::pair{ThemeMode::light, "file_list_light.png"},
                                     std::pair{ThemeMode::dark, "file_list_dark.png"}}) {
        Theme::instance()->apply(mode, QColor(0x3F51B5));
        QWidget window;
        window.setAutoFillBackground(true);
        window.resize(920, 480);
        ExplorerFileList::Context context;
        context.rootItems = {RemoteItem("src", "alias")};
        context.selectedRemoteItem = context.rootItems.first();
        context.parent = &window;
        context.operations = explorerEntryOperations();
        // Replaces only the reload step with one that does nothing; the other operations stay the
        // program's own.
        context.operations.onReload = [](QWidget *, FileItemPtr) {};
        auto *list = new ExplorerListView(context);
        list->setGeometry(10, 10, 900, 460);
        window.show();
        QTest::qWaitForWindowExposed(&window);
        FileItemPtr root = FileItem::make(true, {}, {}, "src", "", -1);
        root->Remote = "src";
        root->remoteItem = std::make_shared<RemoteItem>("src", "alias");
        // Created before the load is started, so the signal cannot be missed.
        QSignalSpy loaded(list, &ExplorerListView::loaded);
        list->setCurrentFolder(root);
        // Gives up after ten seconds, and the result is not checked: a slow server shows up in the
        // picture, not as an exit code.
        loaded.wait(10000);
        // Two rows selected, and a key copy waiting under the pointer (green frame).
        list->model()->setSelection({list->model()->item(4), list->model()->item(6)});
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(list, &enter);
        copyCutPasteStateProvider()->setCopyWaiting();
        QTest::qWait(200);
        window.grab().save(out + "/" + file);
        // This state is shared and outlives the window, so without the reset the waiting copy
        // would carry over into the following pictures.
        copyCutPasteStateProvider()->resetState();
        if (!showDrop)
            continue;
        const QString prefix = mode == ThemeMode::light ? "light" : "dark";
        SettingsController::instance()->updateConfirmDragAndDrop(true);
        // Keyboard focus takes effect only in an active window, so the run stops with 1 if the
        // window does not become active.
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return 1;
        FileListTable *table = list->table();
        table->setFocus(Qt::OtherFocusReason);
        // Row 1 is "Documents".
        const QPoint pos = table->visualRect(list->model()->index(1, 0)).center();
        // Holds the rows still selected from above. The drop event keeps only a pointer to the
        // data, so the owner must live until the handler has returned.
        std::unique_ptr<QMimeData> mime(ExplorerListView::mimeDataFor(list->selectedItems()));
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
        // Calls the handler directly, so no real drag by the mouse is needed.
        list->onDropEvent(&drop, pos);
        QTest::qWait(400);
        window.grab().save(out + "/file_list_drop_dialog_" + prefix + ".png");
        if (DialogOverlay *dialog = DialogOverlay::topmost()) {
            if (auto *cancel = dialog->findChild<QAbstractButton *>("cancelButton"))
                cancel->click();
        }
        QTest::qWait(400);
        list->model()->setSelection({});
        // The reason given is the one Qt uses when a window becomes active again, so the table
        // sees the focus come back that way and not by a click or the Tab key.
        table->setFocus(Qt::ActiveWindowFocusReason);
        QTest::qWait(200);
        window.grab().save(out + "/file_list_after_drop_" + prefix + ".png");
    }
    // The server is destroyed when main() returns, so requests are detached from its connection
    // while it still exists.
    API::setConnectionSource({});
    return 0;
}
