/*
 * Shows a row of menu tabs and, below it, a ribbon with the entries of the selected menu. Clicks
 * on tabs, on the pin and on free ribbon space change the selected index and the pinned and opened
 * flags, and applyState() then brings tabs, row, pin and height in line with them. A pinned ribbon
 * stays after use, while an unpinned one is opened by a tab and folded by closeAfterUse(). Rows
 * are built when needed and rebuilt when something drawn in them changes; entries run their
 * actions through ribbonActions() or the callbacks in m_spec.
 */
#include "gui/shell/ribbon/main_menu_bar.h"

#include "core/l10n/app_localizations.h"
#include "core/settings/settings_controller.h"
#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/explorer/explorer_panel_key.h"
#include "gui/explorer/explorer_panel_view.h"
#include "gui/shell/ribbon/custom_menu_item.h"
#include "gui/shell/ribbon/ribbon_actions.h"
#include "gui/shell/ribbon/ribbon_empty_area.h"
#include "gui/shell/ribbon/ribbon_pin_toggle.h"
#include "gui/shell/window_drag_filter.h"
#include "gui/widgets/custom_main_menu_button.h"
#include "gui/widgets/theme.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

// The divider below the ribbon counts in both the row's height and the holder's full height, so
// the two must use the same sum.
constexpr int kRibbonDivider = 1;

void logRibbonEvent(const QString &name, const UsageParameters &parameters = {}) {
    if (parameters.isEmpty())
        UsageDataCollector::instance()->logEvent(name);
    else
        UsageDataCollector::instance()->logEvent(name, parameters);
}

QIcon ribbonIcon(const QString &name) {
    return QIcon(QStringLiteral(":/nimbara/ribbon/icons/%1.svg").arg(name));
}

// The remote and folder of a panel's selected tab; empty for a panel without tabs.
QPair<QString, QString> panelSide(int index) {
    if (index < 0 || index >= int(explorerPanelKeys().size()))
        return {};
    // qobject_cast gives null for a panel that is not an ExplorerPanelView, and the side is then
    // empty, as it is for an index out of range.
    auto *view = qobject_cast<ExplorerPanelView *>(explorerPanelKeys()[index].panel());
    return view ? view->getCurrentRemoteAndPath() : QPair<QString, QString>();
}

} // namespace

// The order matters at the end: the saved visibility decides the selected index, buildTabs() reads
// titles and index, and applyState() needs the tabs, holder, effect and animation to exist. It
// runs without animation so that the bar starts in its final shape.
MainMenuBar::MainMenuBar(const MenuBarSpec &spec, QWidget *parent)
    : QWidget(parent)
    , m_spec(spec) {
    setObjectName(QStringLiteral("menuBar"));
    // A fixed vertical policy ties the bar to its layout's height, so it grows and shrinks as
    // setFraction() resizes the holder.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_tabRow = new QWidget(this);
    m_tabRow->setObjectName(QStringLiteral("menuTabRow"));
    m_tabRow->setFixedHeight(kTabRowHeight);
    auto *tabScroll = new QScrollArea(this);
    tabScroll->setObjectName(QStringLiteral("menuTabScroll"));
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tabScroll->setFixedHeight(kTabRowHeight);
    // The row fills the visible width when the tabs are narrower, which leaves free space for
    // dragging the window, and keeps its own minimum width when they are wider.
    tabScroll->setWidgetResizable(true);
    // The scroll area and row stay transparent so that the coloured strip from paintEvent() shows
    // behind the tabs.
    tabScroll->setStyleSheet(
        QStringLiteral("QScrollArea, #menuTabRow { background: transparent; }"));
    tabScroll->viewport()->setAutoFillBackground(false);
    m_tabLayout = new QHBoxLayout(m_tabRow);
    m_tabLayout->setContentsMargins(8, 0, 8, 0);
    m_tabLayout->setSpacing(0);
    tabScroll->setWidget(m_tabRow);
    m_tabRow->setAutoFillBackground(false);
    column->addWidget(tabScroll);
    // The free part of the tab row moves the window, like the title bar.
    new WindowDragFilter(m_tabRow);

    m_holder = new QWidget(this);
    m_holder->setObjectName(QStringLiteral("ribbonHolder"));
    auto *holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    holderLayout->setSpacing(0);
    holderLayout->setAlignment(Qt::AlignTop);
    m_opacity = new QGraphicsOpacityEffect(m_holder);
    m_holder->setGraphicsEffect(m_opacity);
    column->addWidget(m_holder);

    // The animation only produces numbers; setFraction() turns each into height and opacity.
    m_animation = new QVariantAnimation(this);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setFraction(value.toDouble()); });

    // An unpinned ribbon starts folded with no tab selected, whatever the index was before.
    m_isMenuVisible = loadMenuVisibility();
    if (!m_isMenuVisible)
        m_selectedMenuIndex = -1;

    refreshTitles();
    buildTabs();
    applyState(false);

    // The row's separators and divider take the theme's colours when they are made.
    connect(Theme::instance(), &Theme::changed, this, [this] {
        if (m_row)
            rebuildRow();
        update();
    });
    // The Layout entry's icon follows the explorer layout. Other settings leave the row as it is:
    // settings are written while the user works (the server's port at a start), and a row
    // rebuilt under the pointer loses the click that was on its way.
    connect(SettingsController::instance(), &SettingsController::changed, this, [this] {
        // m_rowVertical holds the layout the Settings row was last built with, so a rebuild
        // happens only when the icon would differ.
        if (m_rowMenu == settingsMenu && m_rowVertical != verticalLayout())
            rebuildRow();
    });
}

MainMenuBar::~MainMenuBar() = default;

// The entries read m_spec when clicked, so new callbacks work without a rebuild. Only the panel
// count is drawn, as an icon in the Settings row; any other row picks it up when that menu is next
// built.
void MainMenuBar::setSpec(const MenuBarSpec &spec) {
    const bool countChanged = spec.panelCount != m_spec.panelCount;
    m_spec = spec;
    if (countChanged && m_rowMenu == settingsMenu)
        rebuildRow();
}

bool MainMenuBar::loadMenuVisibility() {
    return SettingsStore::instance()->getBool(QString::fromLatin1(kMenuVisibleKey), true);
}

void MainMenuBar::saveMenuVisibility(bool visible) {
    SettingsStore::instance()->setBool(QString::fromLatin1(kMenuVisibleKey), visible);
}

// Measures at 12 pixels, while the tab paints its title at 14. The 50 pixels callers add cover the
// difference and the padding: a title measured at 40 gives a 90-pixel tab with 78 pixels for text.
// Much longer titles may end in an ellipsis.
int MainMenuBar::calculateTextWidth(const QString &text) {
    QFont font;
    font.setPixelSize(12);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(text);
}

void MainMenuBar::refreshTitles() {
    const auto texts = AppLocalizations::of();
    m_menuTitles = {texts.home(), texts.remote(), texts.settings(), texts.help()};
}

// A tab's position is also its menu number: the same index goes through selectMenu() to the switch
// in buildRow(). A new title therefore needs an object name here and a case there, in the same
// order.
void MainMenuBar::buildTabs() {
    static const char *const names[] = {"menuTabHome", "menuTabRemote", "menuTabSettings",
                                        "menuTabHelp"};
    for (int i = 0; i < m_menuTitles.size(); ++i) {
        const QString &title = m_menuTitles.at(i);
        auto *item = new CustomMenuItem(title, i == m_selectedMenuIndex,
                                        calculateTextWidth(title) + 50, m_tabRow);
        item->setObjectName(QString::fromLatin1(names[i]));
        connect(item, &CustomMenuItem::tapped, this, [this, i] { selectMenu(i); });
        m_tabLayout->addWidget(item);
        m_tabs.append(item);
    }
    // The stretch keeps the tabs on the left and leaves the rest of the row free to drag.
    m_tabLayout->addStretch(1);
}

// When unpinned, a first click opens the ribbon, a click on another tab switches menus, and a
// second click on the same tab folds it. When pinned, m_isMenuOpened stays false, so clicking the
// selected tab again changes nothing.
void MainMenuBar::selectMenu(int index) {
    if (index < 0 || index >= m_menuTitles.size())
        return;
    if (m_isMenuOpened && m_selectedMenuIndex == index) {
        m_isMenuOpened = false;
        m_selectedMenuIndex = -1;
        applyState();
        return;
    }
    if (!m_isMenuVisible)
        m_isMenuOpened = true;
    m_selectedMenuIndex = index;
    applyState();
}

void MainMenuBar::toggleMenuVisibility() {
    // Cleared in both directions: left true on a pinned ribbon, it would make a click on the
    // selected tab fold the ribbon in selectMenu().
    m_isMenuOpened = false;
    m_isMenuVisible = !m_isMenuVisible;
    // Unpinning folds the ribbon at once. Pinning keeps the selected index, so the row being used
    // stays.
    if (!m_isMenuVisible)
        m_selectedMenuIndex = -1;
    applyState();
    saveMenuVisibility(m_isMenuVisible);
}

void MainMenuBar::closeAfterUse() {
    // A pinned ribbon keeps its row and selected tab after an entry is used, so callers need not
    // check for it.
    if (m_isMenuVisible)
        return;
    m_isMenuOpened = false;
    m_selectedMenuIndex = -1;
    applyState();
}

// Brings everything visible in line with the index and flags, so it is called after they have
// changed. The row is built before the height moves, so an opening ribbon already has its content.
// On closing, the old row stays in place and fades out, and m_rowMenu keeps its number; opening
// the same menu again reuses it.
void MainMenuBar::applyState(bool animate) {
    for (int i = 0; i < m_tabs.size(); ++i)
        m_tabs.at(i)->setSelected(i == m_selectedMenuIndex);
    const bool shown = isRibbonShown() && m_selectedMenuIndex >= 0;
    // Another menu while the ribbon stays shown: new content at once, no animation.
    if (shown && m_selectedMenuIndex != m_rowMenu)
        rebuildRow();
    // The pin belongs to the row, so it is set after a possible rebuild has replaced it.
    if (m_pin)
        m_pin->setPinned(m_isMenuVisible);
    if (animate) {
        animateTo(shown ? 1.0 : 0.0);
    } else {
        m_animation->stop();
        setFraction(shown ? 1.0 : 0.0);
    }
    update();
    Q_EMIT stateChanged();
}

bool MainMenuBar::isAnimating() const {
    return m_animation->state() == QAbstractAnimation::Running;
}

void MainMenuBar::animateTo(double target) {
    // Already on the way there: starting again would restart the easing and stretch the movement.
    if (isAnimating() && m_animation->endValue().toDouble() == target)
        return;
    m_animation->stop();
    // qFuzzyCompare does not work against zero, so both values are moved up by one. When the
    // target is already reached, it is set directly without an animation.
    if (qFuzzyCompare(m_fraction + 1.0, target + 1.0)) {
        setFraction(target);
        return;
    }
    m_animation->setStartValue(m_fraction);
    m_animation->setEndValue(target);
    // The time is scaled to the distance left: turning back at 0.4 towards 1.0 takes 0.6 of
    // kAnimationMs. At least 1 ms keeps the duration above zero.
    m_animation->setDuration(qMax(1, qRound(kAnimationMs * qAbs(target - m_fraction))));
    m_animation->start();
}

// Everything that depends on how far the ribbon is open is set here, for animated and direct
// changes alike. At 0.5 the holder has half the height of ribbon plus divider and half the
// opacity; at 0 it is hidden altogether.
void MainMenuBar::setFraction(double fraction) {
    m_fraction = qBound(0.0, fraction, 1.0);
    m_holder->setFixedHeight(qRound(m_fraction * (kRibbonHeight + kRibbonDivider)));
    m_holder->setVisible(m_fraction > 0);
    m_opacity->setOpacity(m_fraction);
    // A finished fade draws directly: the effect's offscreen copy would soften the text.
    m_opacity->setEnabled(m_fraction < 1.0);
}

bool MainMenuBar::verticalLayout() {
    return SettingsController::instance()->state().explorerViewLayout ==
           ExplorerViewLayout::vertical;
}

// With no tab selected, the last row built is renewed, so a folded ribbon also gets new colours or
// texts and is up to date when reopened. If no row has been built yet, there is nothing to renew.
void MainMenuBar::rebuildRow() {
    const int menu = m_selectedMenuIndex >= 0 ? m_selectedMenuIndex : m_rowMenu;
    if (menu < 0)
        return;
    QWidget *row = buildRow(menu);
    auto *holderLayout = static_cast<QVBoxLayout *>(m_holder->layout());
    if (m_row) {
        holderLayout->replaceWidget(m_row, row);
        // An entry's own click may have led here: its row goes once the click is over.
        m_row->hide();
        m_row->deleteLater();
    } else {
        holderLayout->addWidget(row);
    }
    // From here entry() and entries() search only the new row, although the old one exists until
    // its deferred deletion.
    m_row = row;
    m_rowMenu = menu;
}

// Builds a complete row: the menu's entries, free space, the pin and the divider. It also points
// m_pin at the new pin, so the caller must put the row to use. Colours and texts are read now and
// stay fixed, which is why theme and language changes rebuild the row.
QWidget *MainMenuBar::buildRow(int menu) {
    auto *row = new QWidget(m_holder);
    row->setObjectName(QStringLiteral("ribbonRow"));
    row->setProperty("menu", menu);
    row->setFixedHeight(kRibbonHeight + kRibbonDivider);
    auto *column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *line = new QHBoxLayout();
    line->setContentsMargins(8, 0, 4, 2);
    line->setSpacing(6);
    QList<QWidget *> items;
    switch (menu) {
    case homeMenu:
        items = buildHomeMenu();
        break;
    case remoteMenu:
        items = buildRemoteMenu();
        break;
    case settingsMenu:
        items = buildSettingsMenu();
        break;
    case helpMenu:
        items = buildHelpMenu();
        break;
    // An unknown menu number still gives a usable row, with just the free space and the pin.
    default:
        break;
    }
    for (QWidget *item : items)
        line->addWidget(item, 0, Qt::AlignTop);
    auto *empty = new RibbonEmptyArea(row);
    connect(empty, &RibbonEmptyArea::clicked, this, &MainMenuBar::closeAfterUse);
    // The free space takes all the width left over, which pushes the pin to the right edge. A
    // click on it folds an unpinned ribbon.
    line->addWidget(empty, 1);
    auto *pin = new RibbonPinToggle(m_isMenuVisible, row);
    connect(pin, &QAbstractButton::clicked, this, &MainMenuBar::toggleMenuVisibility);
    line->addWidget(pin, 0, Qt::AlignBottom | Qt::AlignRight);
    m_pin = pin;
    // Separators are made without a parent; joining the line to the row's layout makes them the
    // row's children, so they are deleted with it.
    column->addLayout(line, 1);
    auto *divider = new QFrame(row);
    divider->setObjectName(QStringLiteral("ribbonDivider"));
    divider->setFixedHeight(kRibbonDivider);
    const ColorScheme &c = Theme::instance()->colors();
    const QColor dividerColor = ColorScheme::withAlpha(c.onSurface, 30);
    divider->setStyleSheet(
        QStringLiteral("background: %1; border: none;").arg(dividerColor.name(QColor::HexArgb)));
    column->addWidget(divider);
    return row;
}

// Makes one ribbon entry. The object name is what entry() searches for, so it must be unique
// within a row, and the icon is the name of an SVG resource without its extension.
CustomMainMenuButton *MainMenuBar::makeEntry(const QString &name, const QString &icon,
                                             const QString &label, std::function<void()> onClick,
                                             bool emphasised, bool quarterTurn) {
    MainMenuButtonColors colors;
    if (emphasised) {
        const ColorScheme &c = Theme::instance()->colors();
        // The tint is stronger in the dark theme, 90 against 40 of 255, and is read once, so it
        // changes only with a rebuilt row.
        colors.background = ColorScheme::withAlpha(c.primary, c.isDark() ? 90 : 40);
    }
    auto *button = new CustomMainMenuButton(ribbonIcon(icon), label, {}, quarterTurn, colors);
    button->setObjectName(name);
    button->setProperty("iconName", icon);
    button->setProperty("quarterTurn", quarterTurn);
    button->setFixedHeight(kRibbonHeight);
    // Clicking an entry leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // Queued: the action may rebuild this very row or open a dialog over it.
    connect(button, &QAbstractButton::clicked, this, std::move(onClick), Qt::QueuedConnection);
    return button;
}

// The holder is 9 pixels wide: a margin of 4, the 1-pixel line and another 4. The line's height is
// the ribbon's less 24, which matches the margins of 12 above and below.
QWidget *MainMenuBar::makeSeparator() {
    auto *separator = new QFrame();
    separator->setObjectName(QStringLiteral("ribbonSeparator"));
    separator->setFixedSize(1, kRibbonHeight - 24);
    const ColorScheme &c = Theme::instance()->colors();
    separator->setStyleSheet(
        QStringLiteral("background: %1; border: none; margin-top: 12px;")
            .arg(ColorScheme::withAlpha(c.onSurface, 40).name(QColor::HexArgb)));
    auto *holder = new QWidget();
    holder->setFixedSize(9, kRibbonHeight);
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(4, 12, 4, 12);
    layout->addWidget(separator);
    return holder;
}

// The entries' actions read m_spec and the panels when they run, not when the row is built. Each
// folds an unpinned ribbon before it opens anything, so the fold is under way when the dialog or
// window comes up.
QList<QWidget *> MainMenuBar::buildHomeMenu() {
    const auto texts = AppLocalizations::of();
    QList<QWidget *> items;
    // Sync, Copy and Compare log before the ribbon closes; the others after.
    items.append(makeEntry(
        QStringLiteral("ribbonSync"), QStringLiteral("sync"), texts.sync(),
        [this] {
            logRibbonEvent(QStringLiteral("show_sync_job_dlg"));
            closeAfterUse();
            runRibbonAction(ribbonActions().openSyncJobEditor, window());
        },
        true));
    items.append(makeEntry(
        QStringLiteral("ribbonCopy"), QStringLiteral("copy"), texts.copy(),
        [this] {
            logRibbonEvent(QStringLiteral("show_copy_job_dlg"));
            closeAfterUse();
            runRibbonAction(ribbonActions().openCopyJobEditor, window());
        },
        true));
    items.append(makeEntry(
        QStringLiteral("ribbonCompare"), QStringLiteral("compare"), texts.compare(),
        [this] {
            logRibbonEvent(QStringLiteral("show_sync_folder_compare_dlg"));
            closeAfterUse();
            const QPair<QString, QString> left = panelSide(0);
            // With a single panel both sides are taken from panel 0, so the comparison starts with
            // the same remote and folder left and right.
            const QPair<QString, QString> right = panelSide(m_spec.panelCount > 1 ? 1 : 0);
            const CompareSides sides{left.first, left.second, right.first, right.second};
            // Compare needs the two sides as well as the window, so it is called directly. With no
            // handler set, an empty action goes through runRibbonAction() like any other entry's.
            if (ribbonActions().openCompare)
                ribbonActions().openCompare(window(), sides);
            else
                runRibbonAction({}, window());
        },
        true));
    items.append(makeSeparator());
    items.append(makeEntry(QStringLiteral("ribbonJobManager"), QStringLiteral("job_manager"),
                           texts.jobManager(), [this] {
                               closeAfterUse();
                               runRibbonAction(ribbonActions().openJobManager, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonNewWindow"), QStringLiteral("new_window"),
                           texts.newWindow(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("click_new_window"));
                               runRibbonAction(ribbonActions().openNewWindow, window());
                           }));
    return items;
}

QList<QWidget *> MainMenuBar::buildRemoteMenu() {
    const auto texts = AppLocalizations::of();
    QList<QWidget *> items;
    items.append(makeEntry(QStringLiteral("ribbonNewRemote"), QStringLiteral("new_remote"),
                           texts.newRemoteMenuBar(), [this] {
                               closeAfterUse();
                               // The only ribbon event with a parameter; the others go through the
                               // shorter form of logEvent().
                               logRibbonEvent(QStringLiteral("show_remote_dialog"),
                                              {{QStringLiteral("is_edit"), false}});
                               runRibbonAction(ribbonActions().openNewRemote, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonRemoteManager"), QStringLiteral("remote_manager"),
                           texts.remoteManagerMenuBar(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("show_remote_manager"));
                               runRibbonAction(ribbonActions().openRemoteManager, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonMountManager"), QStringLiteral("mount_manager"),
                           texts.mountManagerMenuBar(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("show_mount_manager"));
                               runRibbonAction(ribbonActions().openMountManager, window());
                           }));
    items.append(makeSeparator());
    // The Home menu has an entry with the same object name. They do not clash, because entry()
    // searches one row and a row holds one menu.
    items.append(makeEntry(QStringLiteral("ribbonJobManager"), QStringLiteral("job_manager"),
                           texts.jobManager(), [this] {
                               closeAfterUse();
                               runRibbonAction(ribbonActions().openJobManager, window());
                           }));
    return items;
}

QList<QWidget *> MainMenuBar::buildSettingsMenu() {
    const auto texts = AppLocalizations::of();
    QList<QWidget *> items;
    items.append(makeEntry(QStringLiteral("ribbonConnections"), QStringLiteral("connections"),
                           texts.rcloneConnections(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("show_connection_manager"));
                               runRibbonAction(ribbonActions().openConnectionManager, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonGeneralSettings"),
                           QStringLiteral("general_settings"), texts.generalSettings(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("show_settings_dialog"));
                               runRibbonAction(ribbonActions().openGeneralSettings, window());
                           }));
    items.append(makeSeparator());
    const bool vertical = verticalLayout();
    // Remembered for the settings handler in the constructor, which compares it with the current
    // layout to decide on a rebuild.
    m_rowVertical = vertical;
    items.append(makeEntry(
        QStringLiteral("toggleExplorerLayout"), QStringLiteral("layout_split"), texts.layout(),
        [this] {
            closeAfterUse();
            // The callback is optional, and without one the click just folds an unpinned ribbon.
            // The icon is not touched here: it turns when the settings report the new layout.
            if (m_spec.onUpdateExplorerLayout)
                m_spec.onUpdateExplorerLayout();
        },
        false, vertical));
    items.append(
        makeEntry(QStringLiteral("togglePanelCount"),
                  m_spec.panelCount == 2 ? QStringLiteral("view_two") : QStringLiteral("view_one"),
                  texts.panelCount(), [this] {
                      closeAfterUse();
                      if (m_spec.onTogglePanelCount)
                          m_spec.onTogglePanelCount();
                  }));
    return items;
}

// Follows the same pattern as the other menus: fold, log, then act. The window is asked for at the
// click, so a dialog gets the bar's current top-level window.
QList<QWidget *> MainMenuBar::buildHelpMenu() {
    const auto texts = AppLocalizations::of();
    QList<QWidget *> items;
    items.append(makeEntry(QStringLiteral("ribbonCheckForUpdates"), QStringLiteral("check_updates"),
                           texts.checkForUpdates(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("click_check_for_updates"));
                               runRibbonAction(ribbonActions().checkForUpdates, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonFeedback"), QStringLiteral("feedback"),
                           texts.feedback(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("click_feedback"));
                               runRibbonAction(ribbonActions().openFeedback, window());
                           }));
    items.append(makeEntry(QStringLiteral("ribbonGuidesAndHelp"), QStringLiteral("guides"),
                           texts.guidesAndHelp(), [this] {
                               closeAfterUse();
                               logRibbonEvent(QStringLiteral("click_guide_and_help"));
                               runRibbonAction(ribbonActions().openGuidesAndHelp, window());
                           }));
    items.append(makeSeparator());
    items.append(
        makeEntry(QStringLiteral("ribbonAbout"), QStringLiteral("about"), texts.about(), [this] {
            closeAfterUse();
            logRibbonEvent(QStringLiteral("click_about"));
            runRibbonAction(ribbonActions().openAbout, window());
        }));
    return items;
}

// The row outlives the folding of the ribbon, so a folded bar still returns the entries of the
// last menu shown. The list is empty only until the first row is built.
QList<CustomMainMenuButton *> MainMenuBar::entries() const {
    if (!m_row)
        return {};
    return m_row->findChildren<CustomMainMenuButton *>();
}

CustomMainMenuButton *MainMenuBar::entry(const QString &objectName) const {
    return m_row ? m_row->findChild<CustomMainMenuButton *>(objectName) : nullptr;
}

void MainMenuBar::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        // The titles come first, since the tab widths below are measured from them. The added 50
        // must match buildTabs(), or the tabs would change size for the same text.
        refreshTitles();
        for (int i = 0; i < m_tabs.size() && i < m_menuTitles.size(); ++i)
            m_tabs.at(i)->setTitle(m_menuTitles.at(i), calculateTextWidth(m_menuTitles.at(i)) + 50);
        // Entry labels were read when the row was built, so only a new row shows the new language.
        if (m_row)
            rebuildRow();
    }
    QWidget::changeEvent(event);
}

// Paints the strip behind the tabs in the primary colour and the rest in the background colour.
// The selected tab fills itself with that same background colour, so it joins the ribbon without a
// seam.
void MainMenuBar::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.fillRect(QRect(0, 0, width(), kTabRowHeight), c.primary);
    painter.fillRect(QRect(0, kTabRowHeight, width(), height() - kTabRowHeight), c.background);
}
