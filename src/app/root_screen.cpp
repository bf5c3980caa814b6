/*
 * Hosts one main page, applies theme and title, and turns events of the top-level window into
 * delayed geometry saves and a close that a handler can take over. The constructor does the
 * once-per-process setup, styles itself, then shows a placeholder until setMainPage() swaps it.
 * The event filter is attached from showEvent(), because the widget may have been placed in
 * another window since construction. The built flag and the usage hook are shared by all
 * instances.
 */
#include "app/root_screen.h"

#include "core/base/global.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/theme.h"

#include <QCloseEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

bool g_built = false;

// A function-local static exists from its first use. The hook has to be set before the first
// RootScreen is constructed, since firstBuild() reads it only then.
std::function<void(const QString &)> &usageEventHook() {
    static std::function<void(const QString &)> hook;
    return hook;
}

QWidget *makePlaceholderPage() {
    auto *page = new QLabel(QStringLiteral("Nimbara"));
    page->setObjectName(QStringLiteral("placeholderMainPage"));
    page->setAlignment(Qt::AlignCenter);
    QFont font = page->font();
    font.setPixelSize(28);
    font.setWeight(QFont::Light);
    page->setFont(font);
    return page;
}

} // namespace

RootScreen::RootScreen(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this))
    , m_geometryTimer(new QTimer(this)) {
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_geometryTimer->setSingleShot(true);
    m_geometryTimer->setInterval(kGeometrySaveDelayMs);
    // Each start() restarts the single-shot timer, so a drag that sends many Move events saves
    // once, kGeometrySaveDelayMs after the last.
    connect(m_geometryTimer, &QTimer::timeout, this, [this] {
        if (m_geometrySaver)
            m_geometrySaver();
    });

    firstBuild();
    applySettings();
    connect(SettingsController::instance(), &SettingsController::changed, this,
            &RootScreen::applySettings);
    connectCommonDialogRequests();
    setMainPage(makePlaceholderPage());
}

RootScreen::~RootScreen() = default;

void RootScreen::setUsageEventHook(std::function<void(const QString &)> hook) {
    usageEventHook() = std::move(hook);
}

bool RootScreen::hasBeenBuilt() {
    return g_built;
}

bool RootScreen::isGeometrySavePending() const {
    return m_geometryTimer->isActive();
}

void RootScreen::firstBuild() {
    if (g_built)
        return;
    g_built = true;
    // Fixed for the life of the window: a later switch changes the colours, not this.
    const bool dark = SettingsController::instance()->state().themeMode == ThemeMode::dark;
    Global::setBrightness(dark ? Brightness::dark : Brightness::light);
    if (usageEventHook())
        usageEventHook()(dark ? QStringLiteral("dark_mode") : QStringLiteral("light_mode"));
}

void RootScreen::applySettings() {
    const SettingsState &settings = SettingsController::instance()->state();
    const QColor accent = QColor::fromRgba(settings.themeColor);
    Theme *theme = Theme::instance();
    // Restyling the whole application is costly; focus changes rebuild with the same values.
    // A new interface language restyles too: its fonts draw CJK text with the language's glyphs.
    if (!g_built || theme->mode() != settings.themeMode || theme->accent() != accent ||
        theme->locale() != settings.locale || !property("themeApplied").toBool()) {
        // The flag is a property of this widget, so each new RootScreen applies the theme once
        // even when the values already match.
        theme->apply(settings.themeMode, accent, settings.locale);
        setProperty("themeApplied", true);
    }
    const QString title = QStringLiteral("Nimbara ") + Global::appVersion();
    if (QWidget *w = window())
        w->setWindowTitle(title);
}

// Null or the current page changes nothing. The layout reparents the new page to this widget; the
// old one is deleted later from the event loop, so code still running in it can return first.
void RootScreen::setMainPage(QWidget *page) {
    if (!page || page == m_mainPage)
        return;
    if (m_mainPage) {
        m_layout->removeWidget(m_mainPage);
        m_mainPage->hide();
        m_mainPage->deleteLater();
    }
    m_mainPage = page;
    m_layout->addWidget(page);
    DialogHost::setMainPage(page);
}

void RootScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    watchWindow();
    applySettings();
}

void RootScreen::watchWindow() {
    QWidget *w = window();
    if (w == m_watchedWindow)
        return;
    // After a move to another top-level window, the old one must stop reporting here, or its
    // events would still reach this filter.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = w;
    w->installEventFilter(this);
}

void RootScreen::scheduleGeometrySave() {
    // Secondary windows open where the main window's placement says; they save nothing.
    if (!Global::isMainWindow())
        return;
    m_geometryTimer->start();
}

bool RootScreen::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_watchedWindow)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        if (m_closeHandler) {
            // With a handler set, the close is refused and the event goes no further: the window
            // stays open unless the handler ends it. Without one, it closes as usual.
            event->ignore();
            m_closeHandler();
            return true;
        }
        break;
    case QEvent::WindowActivate:
        scheduleGeometrySave();
        applySettings();
        break;
    case QEvent::WindowDeactivate:
    case QEvent::Move:
    case QEvent::Resize:
        scheduleGeometrySave();
        break;
    case QEvent::WindowStateChange: {
        const auto *change = static_cast<QWindowStateChangeEvent *>(event);
        const Qt::WindowStates now = m_watchedWindow->windowState();
        const Qt::WindowStates before = change->oldState();
        // XOR keeps only the flags that changed: maximized to normal leaves WindowMaximized and
        // saves, while maximized to maximized plus full screen leaves only WindowFullScreen and
        // does not. A change that ends minimized is skipped.
        const bool maximizeToggled = (now ^ before) & Qt::WindowMaximized;
        const bool leftFullScreen =
            (before & Qt::WindowFullScreen) && !(now & Qt::WindowFullScreen);
        if (!(now & Qt::WindowMinimized) && (maximizeToggled || leftFullScreen))
            scheduleGeometrySave();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
