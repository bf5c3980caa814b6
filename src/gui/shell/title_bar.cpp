/*
 * Builds the window's title bar and keeps it in step with the window, the theme and the language.
 * The buttons act on whatever window() returns at the moment of the click, and the bar learns of
 * state changes by filtering that window's events, so a maximise from elsewhere updates the button
 * too. The filter is installed when the bar is shown. Theme and language changes each have one
 * method that reapplies everything they affect, and the constructor runs both for the first state.
 */
#include "gui/shell/title_bar.h"
#include "gui/shell/shell_icons.h"

#include "core/l10n/app_localizations.h"
#include "gui/shell/title_bar_button.h"
#include "gui/shell/window_drag_filter.h"
#include "gui/shell/window_grip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// The child widgets are created without a parent; they become children of the bar through the
// layouts. Those in the inner row are adopted only when that row is added to the column, which
// already belongs to this widget.
TitleBar::TitleBar(bool isMainWindow, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent)
    , m_onClose(std::move(onClose))
    , m_topEdge(new WindowGrip(Qt::TopEdge, Qt::SizeVerCursor, -1, kEdgeHeight))
    , m_topLeft(new WindowGrip(Qt::TopEdge | Qt::LeftEdge, Qt::SizeFDiagCursor, 8, kBarHeight))
    , m_topRight(new WindowGrip(Qt::TopEdge | Qt::RightEdge, Qt::SizeBDiagCursor, 8, kBarHeight))
    , m_title(new QLabel(QStringLiteral("Nimbara")))
    , m_minimize(new TitleBarButton(TitleBarButton::Mark::minimize))
    , m_maximize(new TitleBarButton(TitleBarButton::Mark::maximize))
    , m_close(new TitleBarButton(TitleBarButton::Mark::close)) {
    setObjectName(QStringLiteral("titleBar"));
    // The fixed height is the edge plus the bar, 2 + 32 = 34 pixels, which matches the column's
    // two rows because its margins and spacing are zero.
    setFixedHeight(kEdgeHeight + kBarHeight);
    m_topEdge->setObjectName(QStringLiteral("topEdgeGrip"));
    m_topLeft->setObjectName(QStringLiteral("topLeftGrip"));
    m_topRight->setObjectName(QStringLiteral("topRightGrip"));
    m_minimize->setObjectName(QStringLiteral("minimizeButton"));
    m_maximize->setObjectName(QStringLiteral("maximizeButton"));
    m_close->setObjectName(QStringLiteral("closeButton"));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_topEdge);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    bar->addWidget(m_topLeft);
    bar->addSpacing(10);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setFixedSize(24, 24);
    icon->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("app_icon")), QColor(), 24,
                                       devicePixelRatioF()));
    bar->addWidget(icon);
    bar->addSpacing(8);
    m_title->setObjectName(QStringLiteral("titleText"));
    QFont font = m_title->font();
    font.setPixelSize(14);
    font.setWeight(QFont::DemiBold);
    m_title->setFont(font);
    bar->addWidget(m_title);
    // In other windows m_home stays null, so each later use of it has to check first.
    if (isMainWindow) {
        bar->addSpacing(8);
        m_home = new QLabel;
        m_home->setObjectName(QStringLiteral("homeMark"));
        m_home->setFixedSize(24, 24);
        bar->addWidget(m_home);
    }
    bar->addStretch(1);
    bar->addWidget(m_minimize);
    bar->addWidget(m_maximize);
    bar->addWidget(m_close);
    bar->addWidget(m_topRight);
    column->addLayout(bar);

    // Presses on the title and the icon fall through to the bar itself, where the drag filter
    // installed below receives them.
    for (QWidget *child : {static_cast<QWidget *>(m_title), static_cast<QWidget *>(icon)})
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_home) {
        // The mark shows its tooltip, so it takes the mouse; a drag from it still moves.
        new WindowDragFilter(m_home, [this] { toggleMaximized(); });
    }
    new WindowDragFilter(this, [this] { toggleMaximized(); });

    connect(m_minimize, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(m_maximize, &QAbstractButton::clicked, this, &TitleBar::toggleMaximized);
    // A close handler replaces the plain close entirely: when one is set, nothing here closes the
    // window, so the handler has to do it.
    connect(m_close, &QAbstractButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
        else
            window()->close();
    });
    connect(Theme::instance(), &Theme::changed, this, &TitleBar::applyTheme);
    applyTheme();
    retranslate();
}

void TitleBar::toggleMaximized() {
    QWidget *w = window();
    if (w->isMaximized())
        w->showNormal();
    else
        w->showMaximized();
}

void TitleBar::applyTheme() {
    const ColorScheme &c = Theme::instance()->colors();
    m_topEdge->setColor(c.primary);
    // Starting from the label's present palette changes just the text role and keeps the others.
    QPalette p = m_title->palette();
    // The bar is the accent: its text and marks take the accent's readable text colour.
    p.setColor(QPalette::WindowText, c.onPrimary);
    m_title->setPalette(p);
    // The tint is baked into the pixmap, so the mark has to be rendered again for each new colour.
    if (m_home)
        m_home->setPixmap(ThemedIcon::tinted(mainPageIcon(QStringLiteral("home")), c.onPrimary, 24,
                                             devicePixelRatioF()));
    update();
}

// The maximise tooltip depends on the window's state as well as the language, so this also runs
// after each state change.
void TitleBar::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    if (m_home)
        m_home->setToolTip(texts.mainWindow());
    m_minimize->setToolTip(texts.minimizeWindow());
    m_maximize->setToolTip(window()->isMaximized() ? texts.restoreWindow()
                                                   : texts.maximizeWindow());
    m_close->setToolTip(texts.close());
}

void TitleBar::updateMaximizeIcon() {
    const bool maximized = window()->isMaximized();
    m_maximize->setMark(maximized ? TitleBarButton::Mark::restore : TitleBarButton::Mark::maximize);
    // The tooltip names what a press does now, which changes with the window's state.
    retranslate();
}

// The bar may sit in a different top-level window than at the last show, so the filter moves along
// with it. If the window is the same, nothing is installed again. The guarded pointer turns null
// when the old window is destroyed, which makes the removal safe to skip. The icon is refreshed in
// any case, because the state may have changed while no filter was in place.
void TitleBar::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    QWidget *w = window();
    if (w != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = w;
        w->installEventFilter(this);
    }
    updateMaximizeIcon();
}

bool TitleBar::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange)
        updateMaximizeIcon();
    // The event is only observed; passing it to the base class lets the window still handle it.
    return QWidget::eventFilter(watched, event);
}

void TitleBar::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void TitleBar::paintEvent(QPaintEvent *) {
    QPainter(this).fillRect(rect(), Theme::instance()->colors().primary);
}
