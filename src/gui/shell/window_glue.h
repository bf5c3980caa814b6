#pragma once

#include "core/platform/process_control.h"
#include "core/settings/settings_state.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class FileItem;
class QWidget;
class SettingsStore;
class TrayAvailability;

// What closing, showing and placing this process's window does, and the tray's part in it.
//
// Start-up calls installWindowGlue() once; from then on the window start-up creates is placed
// from the saved placement, its moves are saved by the main window, and its close request hides
// it to the tray (or minimises it where the desktop has no tray).
class WindowGlue : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kTrayWarnedKey = PreferenceKeys::trayAlreadyWarned;
    static constexpr const char *kClientWindowOption = "--client-window-standalone";

    static WindowGlue *instance();
    explicit WindowGlue(QObject *parent = nullptr);
    ~WindowGlue() override;

    static constexpr int kGeometrySaveDelayMs = 2000;

    // Places the window (restoreWindowPositionAndSizeFromPrefs), and takes over its geometry
    // saves and its close request (unless the window reports them itself: watchEvents false).
    bool placeWindow(QWidget *window, std::optional<bool> startMinimized = {},
                     bool watchEvents = true);
    // Only takes over the geometry saves and the close request.
    void attach(QWidget *window, bool watchEvents = true);
    // What saves this window's placement, for a window that watches its own moves.
    std::function<void()> geometrySaver(QWidget *window);
    QWidget *window() const;

    // The background notice, once per user and only when this is the last visible window.
    // Always true.
    QCoro::Task<bool> trayNotice();
    QCoro::Task<bool> isLastWindow();
    // The effect of closing this window: the main window hides to the tray (quits, or minimises,
    // without a tray), a secondary window ends its process. `byKey`: the close key asked for it.
    QCoro::Task<> closeWindow(bool byKey = false);
    // trayNotice() then closeWindow(); what a close request of the window (or its close key)
    // does.
    QCoro::Task<> handleCloseRequest(bool byKey = false);

    // The first step of a confirmed quit: the window and the tray icon go at once, so that the
    // work that follows (stopping transfers and the server) never looks like a hung window.
    void hideForQuit();
    // The last step of the main window's quit.
    QCoro::Task<> closeAppAndKillRclone(bool killRclone);
    // Waits until every secondary window this process started has ended, at most `limit`;
    // false when one still runs.
    QCoro::Task<bool> waitForClientWindowsToEnd(std::chrono::milliseconds limit);

    // Starts a secondary window; false (and an error line) when it could not be started.
    bool createClientWindow();
    void showMainWindow();
    void showAllWindow();

    // Opens a local entry with the desktop's handler; false for an entry that is not local.
    static bool openInFileManager(const FileItem &item);

    // Seams for tests.
    void setSettingsStore(SettingsStore *store) { m_store = store; }
    void setTrayAvailability(std::shared_ptr<TrayAvailability> availability);
    bool isTrayAvailable() const;
    // The notice dialog; completes when it has closed.
    void setNoticeDialog(std::function<QCoro::Task<>()> dialog) {
        m_noticeDialog = std::move(dialog);
    }
    // How a secondary window's process ends (start-up sets it; unset: exitApp).
    void setSecondaryExit(std::function<void()> exit) { m_secondaryExit = std::move(exit); }
    // How the whole program ends (default: exitApp(0)).
    void setProgramExit(std::function<void()> exit) { m_programExit = std::move(exit); }
    // What closing the main window does where the desktop has no tray (the quit, with its
    // running-transfers question; asked also when nothing runs when the close key closed it);
    // unset, the window is minimised.
    void setQuitWithoutTray(std::function<void(bool byKey)> quit) {
        m_quitWithoutTray = std::move(quit);
    }
    // How a secondary window's process is started; returns an error text, empty on success.
    void setProcessStarter(std::function<QString(const QString &program, const QStringList &)> s) {
        m_processStarter = std::move(s);
    }

Q_SIGNALS:
    void windowHidden();
    void windowMinimized();

private:
    SettingsStore *store() const;

    QPointer<QWidget> m_window;
    SettingsStore *m_store = nullptr;
    std::shared_ptr<TrayAvailability> m_trayAvailability;
    std::function<QCoro::Task<>()> m_noticeDialog;
    std::function<void()> m_secondaryExit;
    std::function<void()> m_programExit;
    std::function<void(bool byKey)> m_quitWithoutTray;
    std::function<QString(const QString &, const QStringList &)> m_processStarter;
    // The secondary windows started from here, for the quit to wait for.
    QList<ProcessIdentity> m_clientWindows;
};
