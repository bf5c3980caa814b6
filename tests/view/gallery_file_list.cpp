// Shows the file list over a real rclone, light and dark, and writes a picture of each:
//     gallery_file_list <output folder>
#include "controller/api.h"
#include "controller/provider/copy_cut_paste_state_notifier.h"
#include "view/components/theme.h"
#include "view/explorer/file_list/explorer_list_view.h"
#include "view/explorer/file_list/file_list_model.h"

#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

using namespace nimbara::test;

int main(int argc, char **argv) {
    // Comes before QApplication, so that whatever Qt reads from the environment as it starts is
    // already the isolated one.
    isolateEnvironment();
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    RcloneServer server;
    if (!server.start())
        return 1;
    const ConnectionInfo connection(false, false, "gallery", server.url(), server.user(),
                                    server.password(), true);
    // The lambda holds its own copy of the connection, so it can be called at any time until the
    // source is cleared at the end.
    API::setConnectionSource([connection] { return std::optional(connection); });
    // The three names ending in "/x" are there for their folders, which become rows in the root.
    // The hash modulo 90000 gives each file between 0 and 89999 bytes, so the size column shows
    // varied values.
    for (const char *name : {"Documents/x", "Photos/x", "Music/x", "archive.zip", "budget.xlsx",
                             "holiday.jpg", "notes.txt", "report.pdf", "song.mp3", "talk.mp4"})
        RcloneServer::writeFile(server.srcDir() + "/" + name,
                                QByteArray(int(qHash(QByteArray(name)) % 90000), 'x'));

    // Each pass applies its theme first and then builds a new window and list, so nothing drawn
    // for light is carried into dark.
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
        auto *list = new ExplorerListView(context);
        // Leaves a margin of 10 on every side: 10 + 900 + 10 = 920 wide and 10 + 460 + 10 = 480
        // high.
        list->setGeometry(10, 10, 900, 460);
        window.show();
        QTest::qWaitForWindowExposed(&window);
        FileItemPtr root = FileItem::make(true, {}, {}, "src", "", -1);
        root->Remote = "src";
        root->remoteItem = std::make_shared<RemoteItem>("src", "alias");
        // The spy is connected before the folder is set, so a loaded signal sent early is still
        // recorded.
        QSignalSpy loaded(list, &ExplorerListView::loaded);
        list->setCurrentFolder(root);
        loaded.wait(10000);
        // Two rows selected, and a key copy waiting under the pointer (green frame).
        list->model()->setSelection({list->model()->item(4), list->model()->item(6)});
        // Sent straight to the list, so the picture does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(list, &enter);
        copyCutPasteStateProvider()->setCopyWaiting();
        // Lets the event loop deliver pending updates and repaints before the window is grabbed.
        QTest::qWait(200);
        window.grab().save(out + "/" + file);
        // This state outlives the window, so without the reset the dark pass would start with a
        // copy still waiting.
        copyCutPasteStateProvider()->resetState();
    }
    API::setConnectionSource({});
    return 0;
}
