// Opens the remote-folder picker over a real rclone, in light and dark, folder and file mode,
// and saves one picture per scene: gallery_remote_folder_picker [--out DIR] [--hold MS]
#include "app/root_screen.h"
#include "core/model/connection_info.h"
#include "core/rc/api.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/picker/browse_remote_folder_dialog.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/widgets/dialog_overlay.h"
#include "support/isolated_environment.h"
#include "support/rclone_server.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>
#include <QTimer>

using namespace nimbara::test;

namespace {

// Opens the folder picker several times over a test server and saves a picture of each state.
// main() fills the served folder, fetches the remotes, and then, for each theme, shows the picker
// in folder mode, in file mode and without a starting remote. After each open, waitIdle() runs the
// event loop until the listing is done, and closeAll() clears the overlay before the next one. The
// helpers are built on settle(), which keeps handling events for a given time so that replies and
// repaints can come in.
void settle(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The first 50 ms give the dialog time to begin its work, as it might still count as idle right
// after opening. The limit of ten seconds includes them. The last 150 ms let the final rows be
// painted. It returns in the same way after a timeout, so the caller cannot tell the two apart.
void waitIdle(BrowseRemoteFolderDialog *dialog) {
    QElapsedTimer timer;
    timer.start();
    settle(50);
    while (timer.elapsed() < 10000 && !dialog->isIdle())
        settle(20);
    settle(150);
}

// No events are handled between two passes, so the loop ends only if close() itself takes the
// overlay out of topmost().
void closeAll() {
    while (DialogOverlay *top = DialogOverlay::topmost())
        top->close();
    settle(50);
}

void fillFolders(const RcloneServer &server) {
    const QString src = server.srcDir();
    for (const char *year : {"2019", "2020", "2021", "2022", "2023"})
        RcloneServer::writeFile(src + "/photos/" + year + "/img_0001.jpg",
                                QByteArray(2400000, 'p'));
    RcloneServer::writeFile(src + "/photos/2020/summer/beach.jpg", QByteArray(3100000, 'b'));
    RcloneServer::writeFile(src + "/photos/2020/notes.txt", "holiday list");
    // These begin as empty folders, so they appear in the tree without any file in them; only
    // Projects is given files below.
    for (const char *folder : {"Backups", "Documents", "Music", "Projects", "Videos"})
        QDir().mkpath(src + "/" + folder);
    RcloneServer::writeFile(src + "/Projects/jobs_export.json", "[]");
    // The extension is in capitals here and in small letters in the file above, so the file mode
    // picture shows how the picker treats both.
    RcloneServer::writeFile(src + "/Projects/rclone_jobs_20240105.JSON", "[]");
    RcloneServer::writeFile(src + "/Projects/report-2023.pdf", QByteArray(820000, 'r'));
    RcloneServer::writeFile(src + "/Projects/a very long file name that will need an ellipsis "
                                  "somewhere in the table.json",
                            "{}");
    RcloneServer::writeFile(src + "/Projects/budget.xlsx", QByteArray(48000, 'x'));
}

} // namespace

int main(int argc, char **argv) {
    isolateEnvironment();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int outIndex = args.indexOf(QStringLiteral("--out"));
    const QString outDir = outIndex >= 0 && outIndex + 1 < args.size()
                               ? args.at(outIndex + 1)
                               : QStringLiteral("/tmp/picker-gallery");
    const int holdIndex = args.indexOf(QStringLiteral("--hold"));
    // A missing value gives 0, and so does one that is not a number, since toInt() returns 0 on
    // failure.
    const int hold =
        holdIndex >= 0 && holdIndex + 1 < args.size() ? args.at(holdIndex + 1).toInt() : 0;
    QDir().mkpath(outDir);

    RcloneServer server;
    if (!server.start()) {
        qCritical("rclone did not start");
        return 1;
    }
    fillFolders(server);
    server.useForRequests(QStringLiteral("gallery"));
    const ConnectionInfo connection = server.connection(QStringLiteral("gallery"));
    // Blocks until the fetch is done while events go on being handled. It needs the server chosen
    // for requests above, and the lookup of src further down relies on its result.
    QCoro::waitFor(FetchRemoteList::instance()->fetchAllRemoteDetails(connection));

    auto *root = new RootScreen;
    root->resize(1380, 880);
    root->show();

    const RemoteItem localRoot(QStringLiteral("/"), QStringLiteral("local"), true,
                               QStringLiteral("/tmp"), std::nullopt, std::nullopt,
                               QStringLiteral("Local Disk (/)"));
    nlohmann::ordered_json cloudOptions = nlohmann::ordered_json::object();
    // The two roots share name, type and path; only these options and the display label set this
    // one apart from the local disk.
    cloudOptions["_isLocalCloudFolder"] = true;
    cloudOptions["_localCloudRemoteType"] = "dropbox";
    const RemoteItem cloudRoot(QStringLiteral("/"), QStringLiteral("local"), true,
                               QStringLiteral("/tmp"), std::nullopt, cloudOptions,
                               QStringLiteral("Dropbox"));
    const QList<RemoteItem> roots = {localRoot, cloudRoot};
    const std::optional<RemoteItem> src = FetchRemoteList::instance()->getRemoteItem("src");

    struct Variant {
        const char *name;
        ThemeMode mode;
    };
    for (const Variant &variant :
         {Variant{"light", ThemeMode::light}, Variant{"dark", ThemeMode::dark}}) {
        SettingsController::instance()->updateThemeMode(variant.mode);
        // An empty label as main page keeps the background plain, so only the picker differs
        // between pictures.
        root->setMainPage(new QLabel);
        settle(200);

        BrowseRemoteFolderDialog::Arguments folderMode;
        folderMode.remoteItem = src;
        folderMode.initPath = QStringLiteral("photos/2020");
        auto *dialog = BrowseRemoteFolderDialog::open(folderMode, roots);
        waitIdle(dialog);
        root->window()->grab().save(QStringLiteral("%1/%2-folder.png").arg(outDir, variant.name));
        closeAll();

        BrowseRemoteFolderDialog::Arguments fileMode;
        fileMode.remoteItem = src;
        fileMode.initPath = QStringLiteral("Projects");
        fileMode.selectFile = true;
        fileMode.title = QStringLiteral("Import Jobs");
        dialog = BrowseRemoteFolderDialog::open(fileMode, roots);
        waitIdle(dialog);
        // Runs the selection handler for the folder that is already selected, then waits again,
        // since the call may start another listing.
        dialog->onFolderSelected(dialog->selectedFolder(), true);
        waitIdle(dialog);
        // Index 1 is the second entry, so at least two are needed; with fewer, the picture is
        // taken without this selection.
        if (dialog->fileList().size() > 1)
            dialog->selectFileItem(dialog->fileList().at(1));
        settle(200);
        root->window()->grab().save(QStringLiteral("%1/%2-file.png").arg(outDir, variant.name));
        closeAll();

        // Neither a remote nor a path is set, so the picker gets nothing but the list of roots to
        // start from.
        BrowseRemoteFolderDialog::Arguments none;
        dialog = BrowseRemoteFolderDialog::open(none, roots);
        waitIdle(dialog);
        root->window()->grab().save(QStringLiteral("%1/%2-none.png").arg(outDir, variant.name));
        closeAll();
    }

    // The loop ended in dark mode, so light is set again for the dialog that stays on screen.
    SettingsController::instance()->updateThemeMode(ThemeMode::light);
    BrowseRemoteFolderDialog::Arguments last;
    last.remoteItem = src;
    last.initPath = QStringLiteral("photos/2020");
    auto *dialog = BrowseRemoteFolderDialog::open(last, roots);
    waitIdle(dialog);
    // Fires inside exec(), where quit() takes effect: --hold 4000 keeps the dialog up for four
    // seconds, and 0 ends the run almost at once.
    QTimer::singleShot(hold, &app, &QApplication::quit);
    // The exit code is kept so that the connection source can be cleared after the loop has ended
    // but before the server is destroyed on return.
    const int code = app.exec();
    API::setConnectionSource({});
    return code;
}
