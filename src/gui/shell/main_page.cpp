#include "gui/shell/main_page.h"

#include "core/base/ansi_parser.h"
#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/base/global.h"
#include "core/db/mount.h"
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_controller.h"
#include "core/rc/api.h"
#include "core/rc/server_responsiveness.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/remotes/providers.h"
#include "core/server/connection_controller.h"
#include "core/server/embedded_rclone_manager.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/startup_report.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/alert_notifier.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/shell/ansi_styled_spans.h"
#include "gui/shell/explorer_panel_placeholder.h"
#include "gui/shell/info_panel/info_view.h"
#include "gui/shell/info_panel_resize_handle.h"
#include "gui/shell/log_viewer.h"
#include "gui/shell/log_viewer_dialog.h"
#include "gui/shell/main_status_bar.h"
#include "gui/shell/panel_splitter.h"
#include "gui/shell/settings/settings_dialog.h"
#include "gui/shell/title_bar.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <algorithm>

#include <QCoro/QCoroTimer>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QPointer<MainPage> g_page;

void logUsageEvent(const QString &name, const UsageParameters &parameters = {}) {
    UsageDataCollector::instance()->logEvent(name, parameters);
}

// The same server and account. The version fields are left out: a version test that fills them
// in is not a change of connection.
bool sameConnection(const ConnectionInfo &a, const ConnectionInfo &b) {
    return a.isInternal == b.isInternal && a.disableSSLVerification == b.disableSSLVerification &&
           a.displayName == b.displayName && a.remoteAddress == b.remoteAddress &&
           a.userName == b.userName && a.password == b.password && a.useAccount == b.useAccount;
}

} // namespace

MainPageHooks &mainPageHooks() {
    static MainPageHooks hooks;
    return hooks;
}

MainPage *MainPage::instance() {
    return g_page;
}

MainPage::MainPage(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("mainPage"));
    g_page = this;
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Dialogs opened from outside any screen land on this page.
    DialogHost::setMainPage(this);

    m_pageConnection = ConnectionController::instance()->selectedConnection();
    m_connecting = !m_pageConnection && mainPageHooks().connectionPending &&
                   mainPageHooks().waitForConnection && mainPageHooks().connectionPending();

    QTimer::singleShot(0, this, [this] {
        SettingsController::instance();
        loadPanelCount();
    });
    // After the first turn of the event loop, as after a first frame; also when the window
    // starts hidden in the tray.
    QTimer::singleShot(0, this, [this] {
        if (Global::isMainWindow())
            startDelayedTasks();
    });

    if (m_pageConnection || m_connecting)
        buildMainView();
    else
        buildMainViewNoConnection();
    // After the view exists: a wait that ends at once may already change it.
    initializeControllers();

    auto *connections = ConnectionController::instance();
    connect(connections, &ConnectionController::changed, this, &MainPage::onConnectionChanged);
    connect(connections, &ConnectionController::selectedConnectionChanged, this,
            &MainPage::onConnectionChanged);
    connect(connections, &ConnectionController::connectionTested, this,
            [this](const ConnectionInfo &tested, const GetVersionResult &result) {
                recordTest(tested, result.isWorking());
            });
    connect(AlertNotifier::instance(), &AlertNotifier::changed, this, &MainPage::scheduleAlert);
    connect(ServerResponsiveness::instance(), &ServerResponsiveness::changed, this,
            &MainPage::updateStatusLine);
    connect(EmbeddedRcloneManager::instance(), &EmbeddedRcloneManager::stateChanged, this,
            &MainPage::updateStatusLine);
    scheduleAlert();
    updateStatusLine();
}

MainPage::~MainPage() {
    for (ExplorerPanelKey &key : explorerPanelKeys()) {
        if (key.panel() && isAncestorOf(key.panel()))
            key.detach();
    }
}

// ---- Start-up ------------------------------------------------------------------------------

QCoro::Task<void> MainPage::initializeControllers() {
    QPointer<MainPage> self(this);
    if (m_connecting) {
        auto wait = mainPageHooks().waitForConnection();
        co_await std::move(wait);
        if (!self)
            co_return;
        finishConnecting();
    }
    if (const std::optional<ConnectionInfo> &selected =
            ConnectionController::instance()->selectedConnection()) {
        // The embedded server's start selected it with the version answer it came up with, and
        // that selection loads the remote list, the providers and the mount defaults: nothing
        // is asked twice.
        const bool selectedByStart = selected->isInternal && selected->isConnected;
        bool passed = selectedByStart;
        if (!passed) {
            passed = co_await testSelectedConnection();
            if (!self)
                co_return;
        }
        if (passed && selectedByStart) {
            // The picker offers what the catalogue holds when it opens: the start is not over
            // before the catalogue is in.
            auto providers = Providers::instance()->waitUntilLoaded();
            auto remotes = FetchRemoteList::instance()->waitUntilLoaded();
            co_await std::move(providers);
            co_await std::move(remotes);
        } else if (passed) {
            // Started together, awaited one after another.
            auto providers = Providers::instance()->init();
            auto remotes = FetchRemoteList::instance()->fetchAllRemoteDetails();
            auto mounts = MountController::instance()->init();
            co_await std::move(providers);
            co_await std::move(remotes);
            co_await std::move(mounts);
        }
        if (passed) {
            if (!self)
                co_return;
            Q_EMIT startupFinished(true);
            if (!Global::isMainWindow())
                co_return;
            QTimer::singleShot(0, qApp, [] { StartupReport::startPeriodicReports(); });
            co_return;
        }
    }
    Q_EMIT startupFinished(false);
    QTimer::singleShot(0, this, [this] { showNoConnectionDialog(this); });
}

QCoro::Task<bool> MainPage::testSelectedConnection() {
    auto *connections = ConnectionController::instance();
    const std::optional<ConnectionInfo> selected = connections->selectedConnection();
    if (!selected)
        co_return false;
    QPointer<MainPage> self(this);
    // named tasks: GCC 12 destroys temporaries in a co_await expression twice
    auto versionTask = API::getVersion(*selected);
    const GetVersionResult result = co_await std::move(versionTask);
    const bool passed = result.isWorking();
    if (!self)
        co_return passed;
    ConnectionInfo tested = *selected;
    tested.setOs(result.os.isEmpty() ? QStringLiteral("N/A") : result.os);
    tested.rcloneVersion =
        result.rcloneVersion.isEmpty() ? QStringLiteral("N/A") : result.rcloneVersion;
    recordTest(tested, passed);
    if (passed && tested.isInternal) {
        auto update = connections->setInternalConnection(tested);
        co_await std::move(update);
    }
    co_return passed;
}

int MainPage::panelCountFromStore() {
    const std::optional<qint64> stored =
        SettingsStore::instance()->getInt(QString::fromLatin1(kPanelCountKey));
    if (!stored)
        return 2;
    return *stored < 2 ? 1 : 2;
}

void MainPage::loadPanelCount() {
    const int count = panelCountFromStore();
    setActivePanelCount(count);
    if (count == m_viewCount)
        return;
    m_viewCount = count;
    rebuildPanels();
    Q_EMIT viewCountChanged(m_viewCount);
}

void MainPage::startDelayedTasks() {
    QTimer::singleShot(kTrayDelayMs, this, &MainPage::onTrayTimer);
    QTimer::singleShot(kAutoMountDelayMs, this, [this] { autoMount(); });
    QTimer::singleShot(kNasOfferDelayMs, this, [this] { onNasTimer(); });
    QTimer::singleShot(kUpdateCheckDelayMs, this, [this] { checkForMonthlyUpdate(); });
}

void MainPage::onTrayTimer() {
    const MainPageHooks &hooks = mainPageHooks();
    if (SettingsStore::instance()->getBool(QString::fromLatin1(kTrayAlreadyWarnedKey), false) &&
        hooks.setupTray)
        hooks.setupTray(this);
    if (hooks.addTrayListener)
        hooks.addTrayListener(this);
}

QCoro::Task<void> MainPage::autoMount() {
    if (!ConnectionController::instance()->selectedConnection()) {
        appLogWarning(QStringLiteral("Auto mount: No connection selected"));
        co_return;
    }
    // Without the mount runtime nothing could be mounted; the database is not even read.
    if (!mainPageHooks().mountRemote)
        co_return;
    QPointer<MainPage> self(this);
    const QList<Mount> mounts = co_await Mount::getAll();
    for (const Mount &mount : mounts) {
        if (mount.autoMount.valueOr(0) != 1)
            continue;
        co_await QCoro::sleepFor(std::chrono::seconds(1));
        if (!self || !mainPageHooks().mountRemote)
            co_return;
        // Not awaited: a slow mount holds up none of the others.
        mainPageHooks().mountRemote(mount, this);
    }
}

QCoro::Task<void> MainPage::onNasTimer() {
    if (!DialogOverlay::openOverlays().isEmpty() || !mainPageHooks().offerNasSetup)
        co_return;
    co_await mainPageHooks().offerNasSetup(this);
}

QCoro::Task<void> MainPage::checkForMonthlyUpdate(const Clock *clock) {
    if (!clock)
        clock = Clock::system();
    SettingsStore *store = SettingsStore::instance();
    const QString key = QString::fromLatin1(kLastUpdateCheckKey);
    m_lastUpdateCheck.reset();
    if (const std::optional<QString> text = store->getString(key)) {
        const QDateTime parsed = QDateTime::fromString(*text, Qt::ISODateWithMs);
        if (parsed.isValid())
            m_lastUpdateCheck = parsed;
        else
            appLogError(QStringLiteral("Failed to parse last update check date: ") +
                        QStringLiteral("not a date and time: \"%1\"").arg(*text));
    }
    const QDateTime now = clock->now();
    // Whole days, cut: 29 days and 23 hours is not yet due; a time in the future never is.
    const bool due = !m_lastUpdateCheck || m_lastUpdateCheck->msecsTo(now) / 86400000 > 29;
    if (!due || !mainPageHooks().checkForUpdates)
        co_return;
    co_await mainPageHooks().checkForUpdates();
    store->setString(key, now.toString(Qt::ISODate));
}

// ---- Views ---------------------------------------------------------------------------------

void MainPage::buildMainView() {
    m_titleBar = new TitleBar(
        Global::isMainWindow(), [this] { closeWindow(); }, this);
    m_layout->addWidget(m_titleBar);
    rebuildMenuBar();
    m_layout->addSpacing(4);

    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("mainViewBody"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(0);
    m_splitter = new PanelSplitter(body);
    column->addWidget(m_splitter, 1);
    m_resizeHandle = new InfoPanelResizeHandle(body);
    connect(m_resizeHandle, &InfoPanelResizeHandle::dragged, this, &MainPage::resizeInfoPanel);
    column->addWidget(m_resizeHandle);
    column->addSpacing(5);
    auto open = [self = QPointer<MainPage>(this)](QString src, QString dst) {
        if (self)
            self->openSourceAndDestinationRemote(src, dst);
    };
    m_infoPanel = new InfoView(open, body);
    m_infoPanel->setFixedHeight(qRound(m_infoPanelHeight));
    column->addWidget(m_infoPanel);
    m_layout->addWidget(body, 1);
    // The body's bottom margin sits above the status line.
    m_layout->addSpacing(4);

    m_statusBar = new MainStatusBar(true, this);
    m_layout->addWidget(m_statusBar);
    rebuildPanels();
}

void MainPage::finishConnecting() {
    m_connecting = false;
    m_pageConnection = ConnectionController::instance()->selectedConnection();
    if (m_pageConnection) {
        rebuildPanels();
        updateStatusLine();
        return;
    }
    // Without a connection the page shows the application log instead, as at a start without
    // one.
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_titleBar = nullptr;
    m_menuBar = nullptr;
    m_splitter = nullptr;
    m_resizeHandle = nullptr;
    m_infoPanel = nullptr;
    m_statusBar = nullptr;
    m_panels.clear();
    buildMainViewNoConnection();
    updateStatusLine();
    Q_EMIT noConnectionViewShown();
}

void MainPage::buildMainViewNoConnection() {
    // Without a server there is no ribbon: the settings (rclone's path) and the connections
    // stay within reach here.
    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("noConnectionBar"));
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(10, 8, 10, 4);
    row->setSpacing(8);
    QPointer<MainPage> self(this);
    m_noConnectionSettings = new CustomFilledButton(QString(), [self] {
        if (self)
            openSettingsDialog(self, SettingsDialog::embeddedRclone);
    });
    m_noConnectionSettings->setObjectName(QStringLiteral("noConnectionSettingsButton"));
    m_noConnectionConnections = new CustomFilledButton(QString(), [self] {
        if (!self)
            return;
        if (mainPageHooks().openConnectionManager)
            mainPageHooks().openConnectionManager(self);
        else
            showFeatureComingSoonDialog(self);
    });
    m_noConnectionConnections->setObjectName(QStringLiteral("noConnectionConnectionsButton"));
    row->addWidget(m_noConnectionSettings);
    row->addWidget(m_noConnectionConnections);
    row->addStretch(1);
    m_layout->addWidget(bar);
    retranslateNoConnectionView();

    m_noConnectionLog = new LogViewer(nullptr, this);
    m_layout->addWidget(m_noConnectionLog, 1);
    m_statusBar = new MainStatusBar(false, this);
    m_layout->addWidget(m_statusBar);
}

void MainPage::retranslateNoConnectionView() {
    const auto texts = AppLocalizations::of();
    if (m_noConnectionSettings)
        m_noConnectionSettings->setText(texts.settings());
    if (m_noConnectionConnections)
        m_noConnectionConnections->setText(texts.rcloneConnections());
}

void MainPage::leaveNoConnectionView() {
    while (QLayoutItem *item = m_layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    m_noConnectionLog = nullptr;
    m_noConnectionSettings = nullptr;
    m_noConnectionConnections = nullptr;
    m_statusBar = nullptr;
    m_pageConnection = ConnectionController::instance()->selectedConnection();
    buildMainView();
    updateStatusLine();
    Q_EMIT mainViewShown();
    auto start = initializeControllers();
    Q_UNUSED(start);
}

void MainPage::rebuildMenuBar() {
    if (!m_titleBar)
        return;
    MenuBarSpec spec;
    spec.panelCount = m_viewCount;
    QPointer<MainPage> self(this);
    spec.onTogglePanelCount = [self] {
        if (self)
            self->togglePanelCount();
    };
    spec.onUpdateExplorerLayout = [self] {
        if (self)
            self->updateExplorerLayout();
    };
    // The bar keeps its own state (selected menu, open or pinned) across the page's changes.
    if (m_menuBar) {
        m_menuBar->setSpec(spec);
        return;
    }
    m_menuBar = new MainMenuBar(spec, this);
    m_layout->addWidget(m_menuBar);
}

ExplorerPanelState *MainPage::panelState(int index) const {
    if (index < 0 || index >= int(explorerPanelKeys().size()))
        return nullptr;
    return explorerPanelKeys()[index].state();
}

void MainPage::rebuildPanels() {
    // Panels list their folders at once: not before there is a server to ask.
    if (!m_splitter || m_connecting)
        return;
    bool changed = false;
    while (m_panels.size() > m_viewCount) {
        const int index = int(m_panels.size()) - 1;
        // The panel's state goes with it; it loads its saved tabs when it comes back.
        explorerPanelKeys()[index].detach();
        if (QWidget *panel = m_panels.takeLast())
            delete panel;
        changed = true;
    }
    while (m_panels.size() < m_viewCount) {
        const int index = int(m_panels.size());
        ExplorerPanelSpec spec;
        spec.isFirst = index == 0;
        spec.panelIndex = index;
        spec.key = &explorerPanelKeys()[index];
        QPointer<MainPage> self(this);
        spec.onTabDropped = [self, index](const TabDragData &tab, int position) {
            if (self)
                self->moveTabBetweenPanels(tab, index, position);
        };
        QWidget *panel = mainPageHooks().createExplorerPanel
                             ? mainPageHooks().createExplorerPanel(spec)
                             : new ExplorerPanelPlaceholder(spec.isFirst, index);
        spec.key->attach(panel);
        m_splitter->addWidget(panel);
        m_panels.append(panel);
        changed = true;
    }
    if (changed) {
        m_splitter->shareEqually();
        rebuildMenuBar();
    }
}

void MainPage::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A window made smaller takes the room back from the information panel first.
    if (m_infoPanel && m_infoPanelHeight > 100) {
        const double room = qMax(100.0, infoPanelRoom());
        if (m_infoPanelHeight > room) {
            m_infoPanelHeight = room;
            m_infoPanel->setFixedHeight(qRound(m_infoPanelHeight));
        }
    }
    if (m_splitter)
        m_splitter->shareEqually();
}

// ---- Layout operations ---------------------------------------------------------------------

void MainPage::togglePanelCount() {
    m_viewCount = m_viewCount == 1 ? 2 : 1;
    rebuildPanels();
    Q_EMIT viewCountChanged(m_viewCount);
    logUsageEvent(QStringLiteral("on_toggle_view_count"),
                  {{QStringLiteral("viewCount"), QString::number(m_viewCount)}});
    setActivePanelCount(m_viewCount);
    savePanelCount(m_viewCount);
}

void MainPage::savePanelCount(int count) {
    SettingsStore::instance()->setInt(QString::fromLatin1(kPanelCountKey), count);
}

void MainPage::updateExplorerLayout() {
    auto *settings = SettingsController::instance();
    const ExplorerViewLayout before = settings->state().explorerViewLayout;
    logUsageEvent(
        QStringLiteral("on_update_explorer_layout"),
        {{QStringLiteral("layout"), before == ExplorerViewLayout::vertical
                                        ? QStringLiteral("ExplorerViewLayout.vertical")
                                        : QStringLiteral("ExplorerViewLayout.horizontal")}});
    settings->updateExplorerViewLayout(before == ExplorerViewLayout::vertical
                                           ? ExplorerViewLayout::horizontal
                                           : ExplorerViewLayout::vertical);
}

void MainPage::moveTabBetweenPanels(const TabDragData &tab, int targetPanel, int position) {
    ExplorerPanelState *source = panelState(tab.panelIndex);
    ExplorerPanelState *target = panelState(targetPanel);
    if (!source || !target)
        return;
    source->removeTabByIndex(tab.tabIndex, false);
    target->addTabWithRootItems(tab.rootItems, tab.tabLabel, position);
    source->saveTabs();
    target->saveTabs();
}

void MainPage::openSourceAndDestinationRemote(const QString &source, const QString &destination) {
    // Not stored and not copied to activePanelCount: the next start shows the stored count.
    if (m_viewCount == 1) {
        m_viewCount = 2;
        rebuildPanels();
        Q_EMIT viewCountChanged(m_viewCount);
    }
    if (!source.isEmpty()) {
        if (ExplorerPanelState *first = panelState(0))
            first->selectOrAddTabUsingRemoteName(source);
    }
    if (!destination.isEmpty()) {
        if (ExplorerPanelState *second = panelState(1))
            second->selectOrAddTabUsingRemoteName(destination);
    }
}

void MainPage::resizeInfoPanel(double delta) {
    if (!m_infoPanel)
        return;
    const double h = m_infoPanelHeight;
    const double H = height();
    if (h <= 110 && delta > 0)
        return;
    if (h >= H - 400 && delta < 0)
        return;
    // A window too small for both bounds keeps the lower one; the explorer panels always keep
    // their least height, so the panel never runs under the status line.
    m_infoPanelHeight = qMax(100.0, std::min({h - delta, H - 200, infoPanelRoom()}));
    m_infoPanel->setFixedHeight(qRound(m_infoPanelHeight));
}

double MainPage::infoPanelRoom() const {
    // Everything of the page but the body (title bar, ribbon, status line and the gaps between).
    const QWidget *body = m_infoPanel->parentWidget();
    int outside = m_layout->contentsMargins().top() + m_layout->contentsMargins().bottom();
    for (int i = 0; i < m_layout->count(); ++i) {
        QLayoutItem *item = m_layout->itemAt(i);
        if (item->widget() == body || (item->widget() && item->widget()->isHidden()))
            continue;
        // What it takes on screen, which can exceed what it asks for (the pinned ribbon).
        outside += std::max(item->sizeHint().height(), item->geometry().height()) +
                   (i > 0 ? m_layout->spacing() : 0);
    }
    const int handle = m_resizeHandle ? m_resizeHandle->sizeHint().height() + 5 : 0;
    // All of the body but the information panel at the least the layout lets it have (the
    // explorer panels' own bars and lists, the handle, the gaps): a bound under that let the
    // panel push the page past the status line and the window's edge.
    const int rest = std::max(kLeastPanelsHeight + handle,
                              body->layout()->minimumSize().height() - m_infoPanel->height());
    return double(height() - outside - rest);
}

// ---- Connection, status line, alert --------------------------------------------------------

void MainPage::recordTest(const ConnectionInfo &tested, bool passed) {
    m_lastTest = std::make_pair(tested, passed);
    updateStatusLine();
}

void MainPage::onConnectionChanged() {
    const std::optional<ConnectionInfo> &selected =
        ConnectionController::instance()->selectedConnection();
    if (selected && !m_pageConnection && !m_connecting && m_noConnectionLog) {
        // Later, not inside the controller's own signal.
        QTimer::singleShot(0, this, [this] {
            if (m_noConnectionLog && ConnectionController::instance()->selectedConnection())
                leaveNoConnectionView();
        });
        return;
    }
    if (selected && m_pageConnection) {
        const bool differs = !sameConnection(*selected, *m_pageConnection);
        m_pageConnection = selected;
        if (differs) {
            for (int i = 0; i < 2; ++i) {
                if (ExplorerPanelState *state = panelState(i))
                    state->resetTabs();
            }
        }
    }
    updateStatusLine();
}

// Why the embedded server the page works with is not running, when it stopped and was not
// brought back; nullopt while it runs, starts, or another server is selected.
static std::optional<QString> embeddedServerStopped() {
    const std::optional<ConnectionInfo> &selected =
        ConnectionController::instance()->selectedConnection();
    if (selected && !selected->isInternal)
        return std::nullopt;
    auto *rclone = EmbeddedRcloneManager::instance();
    if (rclone->state() != EmbeddedRcloneManager::State::failed)
        return std::nullopt;
    // The status line holds one line: the first paragraph says what happened.
    return rclone->failure().section(QStringLiteral("\n\n"), 0, 0).simplified();
}

QString MainPage::connectionStatusText() const {
    const std::optional<ConnectionInfo> &selected =
        ConnectionController::instance()->selectedConnection();
    const auto texts = AppLocalizations::of();
    if (m_connecting && !selected)
        return texts.startingEmbeddedRclone();
    // A stopped server is not "Connected", whatever the last test of its address said.
    if (const std::optional<QString> why = embeddedServerStopped())
        return why->isEmpty() ? texts.embeddedRcloneIsStopped()
                              : texts.embeddedRcloneIsStopped() + QStringLiteral(": ") + *why;
    if (!selected)
        return {};
    // A server that stopped answering is not "Connected", whatever its last test said.
    if (!ServerResponsiveness::instance()->isAnswering(selected->remoteAddress))
        return texts.serverNotAnswering() + QStringLiteral(" (") + selected->remoteAddress +
               QLatin1Char(')');
    const bool testedHere = m_lastTest && sameConnection(m_lastTest->first, *selected);
    // Only a passed test may say "Connected"; a failed one says so, an untested one shows where.
    if (testedHere && !m_lastTest->second)
        return texts.connectionFailed() + QStringLiteral(" (") + selected->remoteAddress +
               QLatin1Char(')');
    const bool passed = selected->isConnected || (testedHere && m_lastTest->second);
    if (!passed)
        return selected->remoteAddress;
    const ConnectionInfo &shown = selected->isConnected ? *selected : m_lastTest->first;
    return texts.connectedTo() + QStringLiteral(" rclone ") + shown.rcloneVersion +
           QStringLiteral(" (") + shown.remoteAddress + QStringLiteral(", ") + shown.os() +
           QLatin1Char(')');
}

void MainPage::updateStatusLine() {
    if (!m_statusBar)
        return;
    const QString text = connectionStatusText();
    const std::optional<ConnectionInfo> &selected =
        ConnectionController::instance()->selectedConnection();
    const std::optional<QString> stopped = embeddedServerStopped();
    const bool silent =
        stopped ||
        (selected && !ServerResponsiveness::instance()->isAnswering(selected->remoteAddress));
    m_statusBar->setConnectionText(
        text, m_connecting || (selected && text == selected->remoteAddress), silent);
    if (!stopped) {
        m_statusBar->setConnectionAction({}, {});
        return;
    }
    const auto texts = AppLocalizations::of();
    if (EmbeddedRcloneManager::instance()->lastEnd().kind ==
        RcloneEndReason::Kind::configPassword) {
        // The password is set in the settings, whose restart starts the server.
        m_statusBar->setConnectionAction(texts.openRcloneSettings(), [this] {
            openSettingsDialog(this, SettingsDialog::embeddedRclone);
        });
        return;
    }
    m_statusBar->setConnectionAction(texts.startRcloneAgain(), [] {
        auto again = EmbeddedRcloneManager::instance()->startAgain();
        Q_UNUSED(again);
    });
}

void MainPage::scheduleAlert() {
    if (m_alertScheduled || !AlertNotifier::instance()->state().shown)
        return;
    // Alerts raised before the next turn of the loop show as one, with the latest message.
    m_alertScheduled = true;
    QTimer::singleShot(0, this, &MainPage::showAlert);
}

void MainPage::showAlert() {
    m_alertScheduled = false;
    auto *alert = AlertNotifier::instance();
    if (!alert->state().shown)
        return;
    const bool dark = Global::brightness() == Brightness::dark;
    AnsiParser parser(dark);
    parser.parse(alert->state().message);
    showRichTextDialog(this, toStyledTextSpans(parser.spans(), dark));
    alert->clearAlert();
}

// ---- Dialogs and close ---------------------------------------------------------------------

void MainPage::showNoConnectionDialog(QWidget *context) {
    QWidget *host = context ? context : this;
    logUsageEvent(QStringLiteral("show_no_connection_dialog"));
    const auto texts = AppLocalizations::of();
    QPointer<QWidget> guard(host);
    QList<ButtonAction> actions;
    actions.append(ButtonAction(texts.rcloneConnections(), [guard](DialogOverlay &dialog) {
        dialog.close();
        logUsageEvent(QStringLiteral("click_connection_manager"));
        QWidget *where = guard ? guard.data() : DialogHost::host();
        if (mainPageHooks().openConnectionManager)
            mainPageHooks().openConnectionManager(where);
        else
            showFeatureComingSoonDialog(where);
    }));
    actions.append(ButtonAction(texts.applicationLog(), [guard](DialogOverlay &) {
        logUsageEvent(QStringLiteral("click_application_log"));
        openLogView(guard ? guard.data() : nullptr);
    }));
    actions.append(ButtonAction::closeWithoutValue(texts.close()));
    QString message = texts.noValidConnection();
    const QString failure =
        mainPageHooks().connectionFailure ? mainPageHooks().connectionFailure() : QString();
    if (!failure.isEmpty())
        message += QStringLiteral("\n\n") + failure;
    auto task = showChoiceDialog(texts.noConnection(), message, actions);
    Q_UNUSED(task);
}

void MainPage::closeWindowByKey() {
    if (mainPageHooks().closeWindowByKey) {
        mainPageHooks().closeWindowByKey(this);
        return;
    }
    closeWindow();
}

void MainPage::closeWindow() {
    if (mainPageHooks().closeWindow) {
        mainPageHooks().closeWindow(this);
        return;
    }
    if (QWidget *top = window())
        top->close();
}

void MainPage::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        updateStatusLine();
        retranslateNoConnectionView();
    }
    QWidget::changeEvent(event);
}
