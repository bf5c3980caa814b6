#include "app/mounts_wiring.h"
#include "app/app_wiring.h"

#include "app/startup.h"

#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/base/next_signal.h"
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_connection_key.h"
#include "core/mounts/mount_controller.h"
#include "core/mounts/mount_runtime.h"
#include "core/mounts/mount_status.h"
#include "core/mounts/smb_mounts_provider.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/explorer/explorer_services.h"
#include "gui/mounts/mount_screens.h"
#include "gui/platform/notification_service_linux.h"
#include "gui/shell/main_page.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/tray_menu_model.h"
#include "gui/shell/window_glue.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <memory>
#include <utility>

namespace {

ExplorerPanelView *mountsPanelView(int index) {
    if (index < 0 || index >= int(explorerPanelKeys().size()))
        return nullptr;
    return qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[index].panel());
}

void rebuildTrayMenu() {
    TrayController *tray = TrayController::instance();
    if (tray->isSetUp()) {
        auto task = tray->setTrayContextMenu();
        Q_UNUSED(task);
    }
}

void refreshLocalTabs() {
    for (int i = 0; i < activePanelCount(); ++i) {
        if (ExplorerPanelView *panel = mountsPanelView(i)) {
            auto task = panel->refreshLocalTab();
            Q_UNUSED(task);
        }
    }
}

bool openLocalFolder(const QUrl &folder) {
    return QDesktopServices::openUrl(folder);
}

// A folder of this machine just mounted from the tray, shown as the user asked for it.
void openMountedFolder(const QString &mountPoint) {
    if (mountPoint.isEmpty() || !QFileInfo(mountPoint).isDir())
        return;
    const QUrl url = QUrl::fromLocalFile(mountPoint);
    const auto &open = mountScreenHooks().openFolder;
    if (!(open ? open(url) : openLocalFolder(url)))
        appLogError(QStringLiteral("Could not launch ") + url.toString());
}

// Where a failure reaches the user: over the main window while it is shown, else from the tray.
void tellMountFailure(const QString &mountPoint, const QString &reason, bool unmount) {
    const AppLocalizations texts = AppLocalizations::of();
    QString title = unmount ? texts.unmount() : texts.mount();
    if (!mountPoint.isEmpty())
        title += QStringLiteral(" (") + mountPoint + QLatin1Char(')');
    QString message = unmount ? texts.unmountFailed() : texts.failedMount();
    if (!reason.isEmpty())
        message += QStringLiteral(":\n") + reason;
    QWidget *page = DialogHost::mainPage();
    if (page && page->window()->isVisible()) {
        showAlertDialog(page, title, message, texts.ok());
        return;
    }
    if (!TrayController::instance()->showMessage(title, message))
        appLogError(title + QStringLiteral(": ") + message);
}

// A desktop notification for when no window or tray can show a message (the program is
// ending); waited for a short while at most, so a silent service cannot hold up the quit.
QCoro::Task<void> notifyDesktop(QString title, QString body) {
    auto service = std::make_shared<NotificationServiceLinux>(QStringLiteral("Nimbara"));
    auto done = std::make_shared<bool>(false);
    DesktopNotification notification;
    notification.id = 1;
    notification.title = title;
    notification.body = body;
    [](std::shared_ptr<NotificationServiceLinux> service, DesktopNotification notification,
       std::shared_ptr<bool> done) -> QCoro::Task<void> {
        auto show = service->show(notification);
        const bool shown = co_await std::move(show);
        if (!shown)
            appLogWarning(QStringLiteral("The desktop did not take the notification: ") +
                          notification.body);
        *done = true;
    }(service, notification, done);
    QDeadlineTimer patience(std::chrono::seconds(3));
    while (!*done && !patience.hasExpired())
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

QCoro::Task<bool> autoMountOne(Mount mount, QWidget *context) {
    // The start asks 2 s after the window came up; the embedded server may still be starting
    // (or replacing one left running with other settings): its answer is waited for.
    if (embeddedServerStarting()) {
        auto wait = waitForEmbeddedServer();
        co_await std::move(wait);
    }
    // Saved mounts of other connections belong to other servers.
    if (!MountConnectionKey::matchesSelected(mount.rcloneInfo.valueOr(QString())))
        co_return false;
    // Our server died and is being started again: once it runs, the restart mounts the
    // automatic mounts itself. Asked now (or answered by the dying one), this mount could only
    // fail, and the user would read a failure the restart then undoes.
    const auto restarting = [] {
        return ConnectionController::instance()->isInternalSelected() &&
               EmbeddedRcloneManager::instance()->state() ==
                   EmbeddedRcloneManager::State::restarting;
    };
    const QString point = mount.mountPoint.valueOr(QString());
    // The program is ending: the mount would meet its server going or gone, and its failure
    // would replace what the quit stored about that mount (one it could not unmount).
    if (programQuitting()) {
        appLogInfo(QStringLiteral("Automatic mount of %1 left: the program is ending").arg(point));
        co_return false;
    }
    if (restarting()) {
        appLogInfo(
            QStringLiteral("Automatic mount of %1 left to the restart of rclone").arg(point));
        co_return false;
    }
    auto task = MountRuntime::instance()->mountRemote(mount, AppContext::instance());
    const MountOutcome outcome = co_await std::move(task);
    if (!outcome.ok && restarting()) {
        appLogInfo(QStringLiteral("Automatic mount of %1 failed as rclone stopped (%2); left to "
                                  "its restart")
                       .arg(point, outcome.reason));
        co_return false;
    }
    if (!outcome.ok)
        tellMountFailure(point, outcome.reason, false);
    Q_UNUSED(context);
    co_return outcome.ok;
}

QCoro::Task<QList<TrayMountEntry>> trayMounts() {
    auto task = MountRuntime::instance()->configuredMounts();
    const QList<Mount> mounts = co_await std::move(task);
    QList<TrayMountEntry> entries;
    for (const Mount &mount : mounts)
        entries.append(TrayMountEntry::fromMount(mount));
    co_return entries;
}

// The embedded server on this port, whatever port the record still names.
ConnectionInfo embeddedServerOn(int port) {
    auto *rclone = EmbeddedRcloneManager::instance();
    std::optional<ConnectionInfo> server = ConnectionController::instance()->internalConnection();
    if (!server || ConnectionController::portOf(server->remoteAddress) != port)
        server = ConnectionController::makeInternalConnection(port, rclone->rcUser(),
                                                              rclone->rcPassword());
    return *server;
}

// Saved mounts our server had mounted when it was last stopped: a restart mounts them again,
// automatic or not.
QList<qint64> &mountedBeforeStop() {
    static QList<qint64> ids;
    return ids;
}

QCoro::Task<void> unmountBeforeRcloneStops(int port) {
    auto task = MountRuntime::instance()->unmountBeforeServerStops(embeddedServerOn(port));
    const MountsLeft left = co_await std::move(task);
    for (const qint64 id : left.unmountedIds)
        if (!mountedBeforeStop().contains(id))
            mountedBeforeStop().append(id);
    if (left.mountPoints.isEmpty())
        co_return;
    // A program holds a file open in it: the mount dies with the server. The user is told
    // (the stored status says so too) and the next mount there releases it first.
    const AppLocalizations texts = AppLocalizations::of();
    const QString message =
        texts.mountsLeftAtQuit(left.mountPoints.join(QStringLiteral(", ")), left.reason);
    QWidget *page = DialogHost::mainPage();
    if (page && page->window()->isVisible()) {
        showAlertDialog(page, texts.unmount(), message, texts.ok());
        co_return;
    }
    if (TrayController::instance()->showMessage(texts.unmount(), message))
        co_return;
    // Neither window nor tray: the desktop's notification, given a moment to be taken.
    auto notify = notifyDesktop(texts.unmount(), message);
    co_await std::move(notify);
}

// Automatic mounts come back once our server runs again: after a crash, or after it was
// replaced (settings changed), both of which end its mounts; so do the mounts a replaced server
// had mounted. What cannot be mounted again is told.
QCoro::Task<void> remountAfterServerChange(int port) {
    auto *connections = ConnectionController::instance();
    const auto onPort = [connections, port] {
        const std::optional<ConnectionInfo> internal = connections->internalConnection();
        return internal && ConnectionController::portOf(internal->remoteAddress) == port;
    };
    // The internal connection follows the new port right after the start.
    QDeadlineTimer patience(std::chrono::seconds(30));
    while (!onPort() && !patience.hasExpired()) {
        auto changed = nextSignal(connections, &ConnectionController::changed,
                                  std::chrono::milliseconds(patience.remainingTime()));
        co_await std::move(changed);
    }
    if (!onPort() || !connections->isInternalSelected())
        co_return;
    const QList<qint64> again = std::exchange(mountedBeforeStop(), {});
    if (!again.isEmpty())
        appLogInfo(QStringLiteral("Mounting again the %1 mount(s) rclone had before its restart")
                       .arg(again.size()));
    auto mount = MountRuntime::instance()->mountAutomaticMounts(AppContext::instance(), again);
    const QList<QPair<Mount, MountOutcome>> failures = co_await std::move(mount);
    for (const auto &[mountRow, outcome] : failures)
        tellMountFailure(mountRow.mountPoint.valueOr(QString()), outcome.reason, false);
}

} // namespace

void installMountsWiring() {
    MountScreenHooks &screens = mountScreenHooks();
    screens.currentRemoteAndPath = [](int index) -> std::optional<QPair<QString, QString>> {
        ExplorerPanelView *panel = mountsPanelView(index);
        if (!panel || panel->tabs().isEmpty())
            return std::nullopt;
        return panel->getCurrentRemoteAndPath();
    };
    screens.panelCount = [] { return activePanelCount(); };
    screens.localDrives = [] {
        QStringList drives;
        if (ExplorerPanelView *panel = mountsPanelView(0))
            for (const RemoteItem &root : panel->localRootItems())
                drives.append(root.remoteName);
        return drives;
    };
    screens.rebuildTray = &rebuildTrayMenu;
    screens.openFolder = &openLocalFolder;

    explorerServices().showMountDialog = [](QWidget *context, int panelIndex) {
        openMountDialog(context, panelIndex);
    };
    mainPageHooks().mountRemote = &autoMountOne;
    TrayController::instance()->setMountsSource(&trayMounts);
}

void startMountServices() {
    MountController::instance();
    MountRuntime *runtime = MountRuntime::instance();
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    QObject::connect(runtime, &MountRuntime::refreshRequested, runtime, [] {
        rebuildTrayMenu();
        refreshLocalTabs();
    });
    auto *rclone = EmbeddedRcloneManager::instance();
    rclone->setBeforeStopHook(&unmountBeforeRcloneStops);
    if (Global::isMainWindow()) {
        QObject::connect(rclone, &EmbeddedRcloneManager::serverDied, runtime, [](int port) {
            auto task = MountRuntime::instance()->serverEnded(embeddedServerOn(port));
            Q_UNUSED(task);
        });
        QObject::connect(rclone, &EmbeddedRcloneManager::started, runtime, [](int port) {
            // The start-up mounts by itself once its server runs.
            if (embeddedServerStarting()) {
                mountedBeforeStop().clear();
                return;
            }
            auto task = remountAfterServerChange(port);
            Q_UNUSED(task);
        });
    }
    // Only the main window keeps an eye on the system's network shares.
    if (Global::isMainWindow())
        SmbMountsProvider::instance()->start();
}

QCoro::Task<void> handleTrayMountItem(QString key) {
    // "mount-remote" and "-".
    const QString rest = key.mid(13);
    if (rest.isEmpty())
        co_return;
    MountRuntime *runtime = MountRuntime::instance();
    if (key == QLatin1String(TrayKeys::newMount)) {
        WindowGlue::instance()->showMainWindow();
        if (ExplorerPanelView *first = mountsPanelView(0))
            first->showMountDialog();
        else
            openMountDialog(DialogHost::mainPage(), -1);
        co_return;
    }
    if (key == QLatin1String(TrayKeys::unmountAll)) {
        auto listTask = runtime->configuredMounts();
        const QList<Mount> mounts = co_await std::move(listTask);
        for (const Mount &mount : mounts) {
            if (mount.status.valueOr(QString()) != MountStatus::mounted)
                continue;
            auto unmount = runtime->unmountSaved(mount, AppContext::instance());
            const MountOutcome outcome = co_await std::move(unmount);
            if (!outcome.ok)
                tellMountFailure(mount.mountPoint.valueOr(QString()), outcome.reason, true);
        }
        co_return;
    }
    bool isNumber = false;
    const qint64 id = rest.toLongLong(&isNumber);
    if (!isNumber)
        co_return;
    auto read = Mount::getMount(id);
    const std::optional<Mount> mount = co_await std::move(read);
    if (!mount)
        co_return;
    const QString point = mount->mountPoint.valueOr(QString());
    if (mount->status.valueOr(QString()) == MountStatus::mounted) {
        auto unmount = runtime->unmountSaved(*mount, AppContext::instance());
        const MountOutcome outcome = co_await std::move(unmount);
        if (!outcome.ok)
            tellMountFailure(point, outcome.reason, true);
        co_return;
    }
    auto mountTask = runtime->mountRemote(*mount, AppContext::instance());
    const MountOutcome outcome = co_await std::move(mountTask);
    if (!outcome.ok) {
        tellMountFailure(point, outcome.reason, false);
        co_return;
    }
    if (ConnectionController::instance()->isInternalSelected())
        openMountedFolder(point);
}
