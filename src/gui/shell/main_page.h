#pragma once

#include "core/model/connection_info.h"
#include "core/settings/settings_state.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_state.h"
#include "gui/shell/ribbon/main_menu_bar.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class Clock;
class DialogOverlay;
class InfoPanelResizeHandle;
class InfoView;
class LogViewer;
class MainStatusBar;
class PanelSplitter;
class QAbstractButton;
class QVBoxLayout;
class TitleBar;
struct Mount;

// What the main page hands to the explorer panel it puts at one position.
struct ExplorerPanelSpec {
    bool isFirst = false;
    int panelIndex = 0;
    ExplorerPanelKey *key = nullptr;
    // A tab dropped on this panel at a position of its tab row.
    std::function<void(const TabDragData &tab, int position)> onTabDropped;
};

// Work of other areas that the main page starts; each unset hook falls back as noted.
struct MainPageHooks {
    // The explorer panel of one position. It should also be an ExplorerPanelState, so that tab
    // moves and resets reach it. Unset: a placeholder panel.
    std::function<QWidget *(const ExplorerPanelSpec &spec)> createExplorerPanel;
    // The connection manager. Unset: the "coming soon" notice.
    std::function<void(QWidget *context)> openConnectionManager;
    // The close flow of the window buttons and Ctrl+W (tray notice, then hide or end). Unset:
    // the window is closed.
    std::function<void(QWidget *context)> closeWindow;
    // The same for the close key, which is pressed by mistake more easily. Unset: closeWindow.
    std::function<void(QWidget *context)> closeWindowByKey;
    // 1 s after start, main window: builds the tray now (called only when the user has already
    // seen the tray notice), and makes the page the tray's listener.
    std::function<void(QWidget *context)> setupTray;
    std::function<void(QWidget *page)> addTrayListener;
    // Mounts one saved mount; unset: nothing is mounted at start.
    std::function<QCoro::Task<bool>(Mount mount, QWidget *context)> mountRemote;
    // Unmounts one mount point (the tray's items); unset: the tray says it is coming.
    std::function<QCoro::Task<bool>(QString mountPoint)> unmountRemote;
    // 10 s after start, main window, when nothing is open above the page: the NAS offer.
    std::function<QCoro::Task<void>(QWidget *context)> offerNasSetup;
    // Asks the update service to check now; waited for. Unset: no monthly check.
    std::function<QCoro::Task<void>()> checkForUpdates;
    // Whether the page's connection is still on its way (the embedded server is coming up). The
    // page then shows its connecting state and awaits waitForConnection() before it tests the
    // selection. Unset: nothing is on its way.
    std::function<bool()> connectionPending;
    std::function<QCoro::Task<void>()> waitForConnection;
    // Why the page's connection could not be made (the embedded server's start failed), shown
    // in the no-connection dialog; empty when there is nothing to add.
    std::function<QString()> connectionFailure;
};

MainPageHooks &mainPageHooks();

// The home screen of every window process: runs the rest of the start-up (the start-up
// connection test, then the loads that depend on the server; in the main window the start-up
// report and the delayed tasks) and shows either the main view (title bar, menu bar, explorer
// panels, information panel, status bar) or, when it started without a connection, the
// application log in their place for the rest of the run.
class MainPage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kInitialInfoPanelHeight = 240;
    // The least the explorer panels keep when the information panel grows: tabs, path bar,
    // column titles and a few rows.
    static constexpr int kLeastPanelsHeight = 200;
    static constexpr int kTrayDelayMs = 1000;
    static constexpr int kAutoMountDelayMs = 2000;
    static constexpr int kNasOfferDelayMs = 10000;
    static constexpr int kUpdateCheckDelayMs = 300000;
    static constexpr const char *kPanelCountKey = PreferenceKeys::panelCount;
    static constexpr const char *kLastUpdateCheckKey = PreferenceKeys::lastUpdateCheck;
    static constexpr const char *kTrayAlreadyWarnedKey = PreferenceKeys::trayAlreadyWarned;

    explicit MainPage(QWidget *parent = nullptr);
    ~MainPage() override;

    // The page of this process, while it exists.
    static MainPage *instance();

    int viewCount() const { return m_viewCount; }
    double infoPanelHeight() const { return m_infoPanelHeight; }
    const std::optional<ConnectionInfo> &pageConnection() const { return m_pageConnection; }
    bool showsMainView() const { return m_titleBar != nullptr; }

    TitleBar *titleBar() const { return m_titleBar; }
    MainStatusBar *statusBar() const { return m_statusBar; }
    LogViewer *noConnectionLog() const { return m_noConnectionLog; }
    MainMenuBar *menuBar() const { return m_menuBar; }
    InfoView *infoPanel() const { return m_infoPanel; }
    PanelSplitter *panelSplitter() const { return m_splitter; }
    InfoPanelResizeHandle *resizeHandle() const { return m_resizeHandle; }

    // The start-up connection test: true when the selected connection answers the version
    // request with 200; an internal connection that passes is registered again.
    QCoro::Task<bool> testSelectedConnection();
    // Reads `panelCount` (missing: 2; below 2: 1; else 2).
    void loadPanelCount();
    static int panelCountFromStore();
    void togglePanelCount();
    void savePanelCount(int count);
    void updateExplorerLayout();
    void moveTabBetweenPanels(const TabDragData &tab, int targetPanel, int position);
    void openSourceAndDestinationRemote(const QString &source, const QString &destination);
    // One vertical drag movement of the information panel's handle (positive downwards).
    void resizeInfoPanel(double delta);

    // The no-connection dialog over context (the page when null).
    void showNoConnectionDialog(QWidget *context = nullptr);
    // The right side of the status line.
    QString connectionStatusText() const;
    // The close button's flow.
    void closeWindow();
    // The close key's flow (Ctrl+W).
    void closeWindowByKey();

    // The 300-second task: asks for an update check when none is recorded or the last one is
    // 30 or more whole days old, then records the time.
    QCoro::Task<void> checkForMonthlyUpdate(const Clock *clock = nullptr);
    // The 2-second task: the saved mounts marked for automatic mounting, one second apart.
    QCoro::Task<void> autoMount();

Q_SIGNALS:
    // The start-up test and its loads are over (passed: the loads finished).
    void startupFinished(bool connected);
    void viewCountChanged(int count);
    // The page left the main view (and its title bar) for the no-connection view.
    void noConnectionViewShown();
    // The page left the no-connection view for the main view: a server was selected there (the
    // embedded one, started from the settings or the connection manager).
    void mainViewShown();

protected:
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The most height the information panel may take in the page as it is now.
    double infoPanelRoom() const;

private:
    QCoro::Task<void> initializeControllers();
    void buildMainView();
    void buildMainViewNoConnection();
    // Once a connection is selected in the no-connection view: the main view, and the start-up's
    // test and loads for it.
    void leaveNoConnectionView();
    void retranslateNoConnectionView();
    // Leaves the connecting state: the panels once a connection is selected, else the
    // no-connection view.
    void finishConnecting();
    void rebuildMenuBar();
    void rebuildPanels();
    void onConnectionChanged();
    void recordTest(const ConnectionInfo &tested, bool passed);
    void updateStatusLine();
    void scheduleAlert();
    void showAlert();
    void startDelayedTasks();
    void onTrayTimer();
    QCoro::Task<void> onNasTimer();
    ExplorerPanelState *panelState(int index) const;

    int m_viewCount = 1;
    double m_infoPanelHeight = kInitialInfoPanelHeight;
    std::optional<ConnectionInfo> m_pageConnection;
    std::optional<QDateTime> m_lastUpdateCheck;
    // The last version test seen, to tell a failed connection from one not yet tested.
    std::optional<std::pair<ConnectionInfo, bool>> m_lastTest;
    bool m_alertScheduled = false;
    // The main view is shown before its connection is known; its panels wait for it.
    bool m_connecting = false;

    QVBoxLayout *m_layout;
    TitleBar *m_titleBar = nullptr;
    MainMenuBar *m_menuBar = nullptr;
    PanelSplitter *m_splitter = nullptr;
    InfoPanelResizeHandle *m_resizeHandle = nullptr;
    InfoView *m_infoPanel = nullptr;
    MainStatusBar *m_statusBar = nullptr;
    LogViewer *m_noConnectionLog = nullptr;
    // Ways out of the no-connection view: the settings (where rclone's path is set) and the
    // connection manager.
    QAbstractButton *m_noConnectionSettings = nullptr;
    QAbstractButton *m_noConnectionConnections = nullptr;
    QList<QPointer<QWidget>> m_panels;
};
