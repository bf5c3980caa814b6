/*
 * Decides what closing, showing and quitting do to this process's window. A close request first
 * goes through the one-time background notice, then either hides or minimises the main window,
 * quits, or ends a secondary process. The main process talks to its secondary windows through the
 * channel server, and they reach it through the channel client. The asynchronous methods hold a
 * weak pointer to the object where they use it again after a wait, because it may be gone by then.
 * The processes started for secondary windows are remembered so that a quit can wait for them.
 */
#include "gui/shell/window_glue.h"
#include "core/server/channel/channel.h"

#include "core/base/app_exit.h"
#include "core/base/app_log.h"
#include "core/base/global.h"
#include "core/l10n/app_localizations.h"
#include "core/model/file_item.h"
#include "core/platform/secret_pipe.h"
#include "core/server/channel/multi_window_channel_client.h"
#include "core/server/channel/multi_window_channel_server.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/platform/tray_availability_linux.h"
#include "gui/shell/tray_controller.h"
#include "gui/shell/window_placement.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace {

// Saves and close requests of a window that is not a root screen (start-up's stand-in): the
// same debounce and close handling the root screen gives its window.
class WindowEventWatcher : public QObject {
public:
    // The window is also the parent, so the watcher and its timer go with it and m_window can't
    // outlive its target.
    WindowEventWatcher(QWidget *window, WindowGlue *glue)
        : QObject(window)
        , m_window(window)
        , m_glue(glue) {
        m_timer.setSingleShot(true);
        m_timer.setInterval(WindowGlue::kGeometrySaveDelayMs);
        connect(&m_timer, &QTimer::timeout, this, glue->geometrySaver(window));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Close:
            // The request is refused and consumed, because the answer may come only after a dialog
            // has closed. The coroutine hides the window or ends the process itself.
            event->ignore();
            m_glue->handleCloseRequest();
            return true;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            // Starting a running timer restarts it, so a drag with many move events ends in one
            // save, 2000 ms after the last event.
            if (Global::isMainWindow())
                m_timer.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QWidget *m_window;
    WindowGlue *m_glue;
    QTimer m_timer;
};

void bringToFront(QWidget *window) {
    if (!window)
        return;
    // show() alone would leave a minimised window minimised.
    if (window->isMinimized())
        window->showNormal();
    else
        window->show();
    window->raise();
    window->activateWindow();
}

QCoro::Task<> showTrayNoticeDialog() {
    const AppLocalizations l10n = AppLocalizations::of();
    auto dialog = showChoiceDialog(l10n.appRunningInBackgroundTitle(), l10n.runInBackgroundNotice(),
                                   {ButtonAction::closeWith(l10n.ok(), true)});
    co_await std::move(dialog);
}

} // namespace

// Made on the first call and held by a plain static pointer, so no destructor runs for it at
// process exit.
WindowGlue *WindowGlue::instance() {
    static WindowGlue *glue = new WindowGlue();
    return glue;
}

WindowGlue::WindowGlue(QObject *parent)
    : QObject(parent)
    , m_trayAvailability(std::make_shared<TrayAvailabilityLinux>())
    , m_noticeDialog(showTrayNoticeDialog) {}

WindowGlue::~WindowGlue() = default;

QWidget *WindowGlue::window() const {
    return m_window;
}

SettingsStore *WindowGlue::store() const {
    return m_store ? m_store : SettingsStore::instance();
}

void WindowGlue::setTrayAvailability(std::shared_ptr<TrayAvailability> availability) {
    m_trayAvailability = std::move(availability);
}

bool WindowGlue::isTrayAvailable() const {
    return m_trayAvailability && m_trayAvailability->isSystemTrayAvailable();
}

// The window is attached before it is placed, so the moves and resizes made by the placement
// already reach the watcher. The result is true only when a saved placement was applied; a null
// window gives false.
bool WindowGlue::placeWindow(QWidget *window, std::optional<bool> startMinimized,
                             bool watchEvents) {
    attach(window, watchEvents);
    return WindowPlacement::restoreWindowPositionAndSizeFromPrefs(window, store(), startMinimized);
}

// Attaching the current window again does nothing, which keeps it from getting a second watcher
// and handling each close request twice. Another window takes its place as the one that is hidden
// and shown.
void WindowGlue::attach(QWidget *window, bool watchEvents) {
    if (!window || window == m_window)
        return;
    m_window = window;
    if (watchEvents)
        new WindowEventWatcher(window, this);
}

// The returned function may run after the window is gone: the target is then null and the save
// does nothing. The store is picked now, not when the function runs, so a store set later has no
// effect on it.
std::function<void()> WindowGlue::geometrySaver(QWidget *window) {
    QPointer<QWidget> target(window);
    SettingsStore *settings = store();
    return
        [target, settings] { WindowPlacement::saveWindowPositionAndSizeToPrefs(target, settings); };
}

// The main process counts as last when no authenticated client is connected. A secondary process
// asks it for the number of visible windows; a reply other than "1", an empty one included, means
// it is not the last.
QCoro::Task<bool> WindowGlue::isLastWindow() {
    if (Global::isMainWindow())
        co_return Channel::commServer()->authenticatedClients().isEmpty();
    auto ask = Channel::commClient()->sendMessageAndReceiveResponse(
        QStringLiteral("visible_window_count"));
    const CommReply reply = co_await std::move(ask);
    co_return reply.text == QStringLiteral("1");
}

// The flag is stored only after the dialog has closed. When other windows are still open the
// method returns without setting it, so the notice stays due for the window that closes last.
QCoro::Task<bool> WindowGlue::trayNotice() {
    const QString key = QString::fromLatin1(kTrayWarnedKey);
    // Another window may have shown it meanwhile.
    store()->sync();
    if (store()->getBool(key, false))
        co_return true;
    QPointer<WindowGlue> self(this);
    auto last = isLastWindow();
    const bool isLast = co_await std::move(last);
    // The object is tested before any member is touched, since it may have been destroyed during
    // the wait.
    if (!self || !isLast)
        co_return true;
    if (m_noticeDialog) {
        auto dialog = m_noticeDialog();
        co_await std::move(dialog);
        if (!self)
            co_return true;
    }
    store()->setBool(key, true);
    co_return true;
}

// Carries out a close that has already been decided. The order of the cases matters: a secondary
// process ends whether or not there is a tray, and only the main window looks at the tray.
QCoro::Task<> WindowGlue::closeWindow(bool byKey) {
    const bool mainWindow = Global::isMainWindow();
    UsageDataCollector::instance()->logEvent(
        QStringLiteral("on_close_window"),
        {{QStringLiteral("isMainWindow"), mainWindow}, {QStringLiteral("forceDestroy"), false}});
    if (!mainWindow) {
        // Hidden first, so the window disappears at once even if ending the process takes a while.
        if (m_window)
            m_window->hide();
        if (m_secondaryExit)
            m_secondaryExit();
        else
            exitApp(0);
        co_return;
    }
    // Hidden without a tray, the window could never be brought back: closing it quits.
    if (!isTrayAvailable()) {
        if (m_quitWithoutTray) {
            m_quitWithoutTray(byKey);
            co_return;
        }
        // Without a quit handler the window stays reachable as a minimised one instead of being
        // hidden.
        if (m_window)
            m_window->showMinimized();
        Q_EMIT windowMinimized();
        co_return;
    }
    // A QCoro task starts running when it is called, so the tray setup is under way before the
    // window hides. Only its completion is awaited, after the signal, so a slow setup doesn't
    // delay the hiding.
    auto tray = TrayController::instance()->setupTray();
    if (m_window)
        m_window->hide();
    Q_EMIT windowHidden();
    co_await std::move(tray);
}

// The notice is awaited before the close, so the window stays up while the dialog is open. Callers
// may drop the returned task, as the event watcher does; the coroutine still runs to its end.
QCoro::Task<> WindowGlue::handleCloseRequest(bool byKey) {
    QPointer<WindowGlue> self(this);
    // The notice points at the tray; without one there is nothing to point at.
    if (!Global::isMainWindow() || isTrayAvailable()) {
        auto notice = trayNotice();
        co_await std::move(notice);
        if (!self)
            co_return;
    }
    auto close = closeWindow(byKey);
    co_await std::move(close);
}

void WindowGlue::hideForQuit() {
    if (m_window)
        m_window->hide();
    // There is no icon until the tray has been set up.
    if (QSystemTrayIcon *icon = TrayController::instance()->trayIcon())
        icon->hide();
}

// All windows share one time limit. With 3000 ms, if the first takes 2000 ms to end, the second
// gets the remaining 1000 ms; once the time is used up, the others are asked with 0 ms. One window
// that is still running makes the result false, but the loop goes on to the rest.
QCoro::Task<bool> WindowGlue::waitForClientWindowsToEnd(std::chrono::milliseconds limit) {
    QPointer<WindowGlue> self(this);
    const QDeadlineTimer deadline(limit);
    // A copy, because the member list may change while the coroutine is suspended.
    const QList<ProcessIdentity> windows = m_clientWindows;
    bool allEnded = true;
    for (const ProcessIdentity &window : windows) {
        const auto left = std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()));
        auto wait = ProcessControl::waitForExit(window, left);
        if (!co_await std::move(wait))
            allEnded = false;
        if (!self)
            co_return allEnded;
    }
    co_return allEnded;
}

QCoro::Task<> WindowGlue::closeAppAndKillRclone(bool killRclone) {
    QPointer<WindowGlue> self(this);
    hideForQuit();
    if (killRclone) {
        appLogInfo(QStringLiteral("Quit: stopping the embedded rclone"));
        // Awaited before the exit below, so the process doesn't end while the stop is still in
        // progress.
        auto kill = EmbeddedRcloneManager::instance()->kill();
        co_await std::move(kill);
        if (!self)
            co_return;
    }
    if (m_window) {
        m_window->hide();
        // Deletion is left to the event loop, so code of the window that is still on the call
        // stack can return first.
        m_window->deleteLater();
    }
    if (m_programExit)
        m_programExit();
    else
        exitApp(0);
}

// The new process is this same program, given the option, its window id, the server's port and a
// marker that the key comes on standard input. The id is taken before the start, so a failed start
// leaves a gap in the numbering.
bool WindowGlue::createClientWindow() {
    const int id = Channel::takeNextWindowId();
    // The server may have had to take a port above the base one.
    CommServer *server = Channel::commServer();
    const quint16 port = server->isListening() ? server->port() : Channel::commPort();
    const QStringList arguments = {QString::fromLatin1(kClientWindowOption), QString::number(id),
                                   QString::number(port),
                                   QString::fromLatin1(Channel::kKeyOnStandardInput)};
    const QString program = QCoreApplication::applicationFilePath();
    QString error;
    if (m_processStarter) {
        error = m_processStarter(program, arguments);
    } else {
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        // The key travels through a pipe because a command line can be read by other processes.
        // The pipe is a local of the whole branch, so it still exists when startDetached opens its
        // read end.
        const SecretPipe key(Channel::commClientAuthKey().toUtf8());
        process.setStandardInputFile(key.readEndPath());
        qint64 pid = 0;
        // The pipe is checked before anything is started. A process that started but whose
        // identity can't be read still counts as success; it is just not in the list a quit waits
        // for.
        if (!key.isValid())
            error = QStringLiteral("no pipe for the window's key");
        else if (!process.startDetached(&pid))
            error = process.errorString();
        else if (const std::optional<ProcessIdentity> started = ProcessControl::identityOf(pid))
            m_clientWindows.append(*started);
    }
    if (!error.isEmpty()) {
        appLogError(QStringLiteral("Error launching window (") +
                    QString::fromLatin1(kClientWindowOption) + QStringLiteral("): ") + error);
        return false;
    }
    return true;
}

// A secondary process has no access to the main window's widget, so it sends a message instead.
void WindowGlue::showMainWindow() {
    if (Global::isMainWindow())
        bringToFront(m_window);
    else
        Channel::commClient()->sendMessage(QStringLiteral("show_main_window"));
}

void WindowGlue::showAllWindow() {
    if (Global::isMainWindow())
        Channel::commServer()->broadcastMessage(QStringLiteral("show_window"));
    showMainWindow();
}

bool WindowGlue::openInFileManager(const FileItem &item) {
    const QString remote = item.Remote.value_or(QString());
    // Remote "/" with path "docs/a.txt" gives "//docs/a.txt", cleaned to "/docs/a.txt" and opened.
    // Remote "drive:" gives "drive:/docs/a.txt", which has no leading slash and is refused.
    const QString path = QDir::cleanPath(remote + QLatin1Char('/') + item.Path);
    if (!path.startsWith(QLatin1Char('/'))) {
        appLogWarning(QStringLiteral("openInFileManager - not a local path: ") + path);
        return false;
    }
    // Handed to the desktop's handler, which we do not wait for.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
