/*
 * Builds the information panel: a header with the tab strip, the filter and the clear buttons, and
 * three pages stacked beneath. m_selected is a position in shownTabs, not a Tab value, and
 * position 0 is the transfers. Tab clicks and changes of theme, language or log setting end in
 * rebuild, which remakes the strip, shows the buttons of the chosen tab and places the pages; a
 * resize only adjusts widths and geometry. JobTransferNotifier keeps the chosen filter, and
 * applyFilter has two further notifiers collapse what passes it.
 */
#include "gui/shell/info_panel/info_view.h"

#include "core/base/app_log.h"
#include "core/db/db_job_group_info.h"
#include "core/jobs/core_stats_notifier.h"
#include "core/jobs/core_transferred_notifier.h"
#include "core/jobs/job_status_notifier.h"
#include "core/jobs/job_transfer_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api_call_log.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/shell/info_panel/info_view_features_tab.h"
#include "gui/shell/info_panel/info_view_jobs_tab_view.h"
#include "gui/shell/info_panel/info_view_log_tab_view.h"
#include "gui/shell/info_panel/selectable_button_group.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Logs a failure rather than passing it on, since clearCompleted drops the task and would not
// receive it. The exception is kept as a pointer and rethrown after the await, so that a
// std::exception is logged with its message and anything else without one.
QCoro::Task<void> deleteStoredGroups() {
    std::exception_ptr failure;
    try {
        auto task = DbJobGroupInfo::deleteAll();
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            appLogError(QStringLiteral("Failed to delete the stored transfer groups - Error: ") +
                        QString::fromUtf8(error.what()));
        } catch (...) {
            appLogError(QStringLiteral("Failed to delete the stored transfer groups"));
        }
    }
}

// Made without a parent, as the header layout gives it one in addWidget, and without an icon, as
// rebuild tints one for the current theme. effectiveTabWidth counts on the fixed width of 30.
QToolButton *trashButton(const QString &name, const QString &tooltip) {
    auto *button = new QToolButton();
    button->setObjectName(name);
    button->setFixedSize(30, 30);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tooltip);
    return button;
}

} // namespace

InfoView::InfoView(OpenSourceAndDestination openSourceAndDestination, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("infoPanel"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 1, 1);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("infoPanelHeader"));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 8, 0);
    header->setSpacing(12);
    m_strip = new QScrollArea(m_header);
    m_strip->setObjectName(QStringLiteral("infoTabStrip"));
    m_strip->setFixedHeight(kStripHeight + 2);
    m_strip->setFrameShape(QFrame::NoFrame);
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(true);
    m_strip->viewport()->setAutoFillBackground(false);
    m_stripBody = new QWidget();
    m_stripLayout = new QHBoxLayout(m_stripBody);
    m_stripLayout->setContentsMargins(0, 0, 0, 0);
    m_stripLayout->setSpacing(0);
    // setWidget takes ownership of the body and must come after its layout is set, or the body
    // would not show.
    m_strip->setWidget(m_stripBody);
    // Must follow setWidget, which turns the background filling on.
    m_stripBody->setAutoFillBackground(false);
    header->addWidget(m_strip, 0, Qt::AlignBottom);

    // The button index is the filter's own value, so filterLabels must keep the order of
    // TransfersFilter.
    m_filters = new SelectableButtonGroup(filterLabels(),
                                          int(JobTransferNotifier::instance()->filter()), m_header);
    m_filters->setObjectName(QStringLiteral("transfersFilter"));
    connect(m_filters, &SelectableButtonGroup::pressed, this, &InfoView::selectFilterButton);
    header->addWidget(m_filters, 0, Qt::AlignVCenter);
    header->addStretch(1);
    const auto texts = AppLocalizations::of();
    m_clearCompleted =
        trashButton(QStringLiteral("clearCompletedJobs"), texts.clearCompletedJobs());
    connect(m_clearCompleted, &QToolButton::clicked, this, &InfoView::clearCompleted);
    header->addWidget(m_clearCompleted, 0, Qt::AlignVCenter);
    m_clearLogs = trashButton(QStringLiteral("clearAllLogs"), texts.clearAllLogs());
    connect(m_clearLogs, &QToolButton::clicked, this, &InfoView::clearJobStateLogs);
    header->addWidget(m_clearLogs, 0, Qt::AlignVCenter);
    column->addWidget(m_header);

    // Every tab is made now and keeps its state; the features start reading their feed.
    m_pages = new QWidget(this);
    m_pages->setObjectName(QStringLiteral("infoPanelPages"));
    m_jobs = new InfoViewJobsTabView(std::move(openSourceAndDestination), m_pages);
    m_log = new InfoViewLogTabView(m_pages);
    m_features = new InfoViewFeaturesTab(m_pages);
    // No layout manages the three pages; watching m_pages tells the view when to place them again.
    m_pages->installEventFilter(this);
    column->addWidget(m_pages, 1);

    m_showLog = SettingsController::instance()->state().showJobStateLog;
    // The signal does not say here which setting moved, so the last value is compared and the
    // strip is remade only when the log setting flips.
    connect(SettingsController::instance(), &SettingsController::changed, this, [this] {
        const bool show = SettingsController::instance()->state().showJobStateLog;
        if (show != m_showLog) {
            m_showLog = show;
            rebuild();
        }
    });
    connect(JobStatusNotifier::instance(), &JobStatusNotifier::changed, this,
            &InfoView::onFoldersPublished);
    connect(Theme::instance(), &Theme::changed, this, [this] {
        rebuild();
        update();
    });
    // Comes last because it uses the filter, the buttons and the pages made above.
    rebuild();
}

QList<InfoView::Tab> InfoView::shownTabs() const {
    QList<Tab> tabs = {Tab::transferring, Tab::log, Tab::features};
    if (!m_showLog)
        tabs.removeAll(Tab::log);
    return tabs;
}

int InfoView::tabWidthFor(int panelWidth, int tabCount) {
    if (tabCount <= 0)
        return kTabWidth;
    // Full width if the tabs and 32 spare pixels fit, else an equal share: three tabs in a panel
    // of 500 that is too narrow get (500 - 32) / 3 = 156 each.
    if (kTabWidth * tabCount + 32 <= panelWidth)
        return kTabWidth;
    return qMax(0, (panelWidth - 32) / tabCount);
}

int InfoView::effectiveTabWidth(int tabCount) const {
    const int width = tabWidthFor(this->width(), tabCount);
    // The filter is hidden on the other tabs, so the strip need not leave room for it there.
    if (m_selected != 0 || tabCount <= 0)
        return width;
    // A narrow window narrows the tabs rather than push the filter over them.
    const int besideStrip = m_filters->sizeHint().width() + m_clearCompleted->width() + 2 * 12 + 12;
    const int room = (this->width() - besideStrip) / tabCount;
    // With a filter 300 wide, 366 is taken beside the strip: a panel of 700 leaves three tabs room
    // for 111 each, and one of 600 leaves 78, raised to 110.
    return qMax(110, qMin(width, room));
}

QStringList InfoView::filterLabels() {
    const auto texts = AppLocalizations::of();
    return {texts.transfersFilterAll(), texts.running(), texts.transfersFilterFailedCanceled(),
            texts.success()};
}

// Fixed words for the usage event, kept apart from titleOf so that they do not change with the
// interface language.
QString InfoView::eventName(Tab tab) {
    switch (tab) {
    case Tab::transferring:
        return QStringLiteral("Transfer");
    case Tab::log:
        return QStringLiteral("Log");
    case Tab::features:
        return QStringLiteral("Features");
    }
    return {};
}

QString InfoView::titleOf(Tab tab) const {
    const auto texts = AppLocalizations::of();
    switch (tab) {
    case Tab::transferring:
        return texts.transfer();
    case Tab::log:
        return texts.log();
    case Tab::features:
        return texts.upcomingFeatures();
    }
    return {};
}

QWidget *InfoView::pageOf(Tab tab) const {
    switch (tab) {
    case Tab::transferring:
        return m_jobs;
    case Tab::log:
        return m_log;
    case Tab::features:
        return m_features;
    }
    return nullptr;
}

void InfoView::selectTab(int position) {
    const QList<Tab> tabs = shownTabs();
    if (position >= 0 && position < tabs.size())
        UsageDataCollector::instance()->logEvent(
            QStringLiteral("click_jobs_tab"),
            {{QStringLiteral("tab"), eventName(tabs.at(position))}});
    m_selected = position;
    rebuild();
}

void InfoView::selectFilterButton(int position) {
    // There are four buttons, at positions 0 to 3; the bound keeps the cast within them.
    const TransfersFilter filter = static_cast<TransfersFilter>(qBound(0, position, 3));
    applyFilter(filter);
}

void InfoView::applyFilter(TransfersFilter filter) {
    JobTransferNotifier *rows = JobTransferNotifier::instance();
    // Stores the filter and marks each group by whether it passes.
    rows->setFilter(filter);
    m_filters->setSelectedIndex(int(filter));
    // Groups that pass are shown collapsed.
    QList<JobGroupInfoPtr> groups;
    QSet<qint64> jobIds;
    for (const TransferJob &row : rows->rows()) {
        if (row.isChild || !row.group)
            continue;
        // One notifier collapses by job id and the other by group, so both are gathered from the
        // same passing rows.
        if (statusPassesFilter(row.getStatusInfo().status, filter)) {
            groups.append(row.group);
            jobIds.insert(row.jobId);
        }
    }
    CoreStatsNotifier::instance()->collapseJobs(jobIds);
    CoreTransferredNotifier::instance()->collapseGroups(groups);
}

void InfoView::onFoldersPublished() {
    // Keeps the filter current while the transfers are shown.
    if (m_selected != 0)
        return;
    applyFilter(JobTransferNotifier::instance()->filter());
}

void InfoView::clearCompleted() {
    // Not awaited; the registry keeps its groups, so a running job comes back with its next
    // report and its finish is still stored.
    deleteStoredGroups();
    // The list in memory is cleared without waiting for the stored groups to be deleted.
    CoreTransferredNotifier::instance()->clear();
}

void InfoView::clearJobStateLogs() {
    apiCallLogProvider()->clear();
}

void InfoView::rebuild() {
    rebuildStrip();
    const QList<Tab> tabs = shownTabs();
    const bool transfers = m_selected == 0;
    // Position 1 is the log or the features depending on the setting, so the tab is looked up
    // rather than the number compared.
    const bool log = m_selected >= 0 && m_selected < tabs.size() && tabs.at(m_selected) == Tab::log;
    m_filters->setVisible(transfers);
    m_filters->setSelectedIndex(int(JobTransferNotifier::instance()->filter()));
    m_clearCompleted->setVisible(transfers);
    m_clearLogs->setVisible(log);
    const QColor iconColor = ColorScheme::withAlpha(Theme::instance()->colors().onSurface, 190);
    const QIcon trash = QIcon(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("trash")),
                                                 iconColor, 20, devicePixelRatioF()));
    m_clearCompleted->setIcon(trash);
    m_clearLogs->setIcon(trash);
    layoutPages();
}

void InfoView::rebuildStrip() {
    // Deleting an item takes it out of the layout too, so the loop below finds only the stretch
    // left by the last rebuild.
    for (CustomTabItem *item : std::as_const(m_tabItems))
        delete item;
    m_tabItems.clear();
    while (QLayoutItem *item = m_stripLayout->takeAt(0))
        delete item;
    const QList<Tab> tabs = shownTabs();
    const int width = effectiveTabWidth(int(tabs.size()));
    // Indexed by the Tab value, not the position, so the features tab keeps infoTabFeatures when
    // it moves to position 1; the order must match the enum.
    static const char *const names[] = {"infoTabTransfer", "infoTabLog", "infoTabFeatures"};
    for (int i = 0; i < tabs.size(); ++i) {
        auto *item = new CustomTabItem(
            titleOf(tabs.at(i)), i, m_selected, i == m_selected, false, [this, i] { selectTab(i); },
            {}, width, QIcon(), m_stripBody);
        item->setObjectName(QString::fromLatin1(names[int(tabs.at(i))]));
        m_stripLayout->addWidget(item);
        m_tabItems.append(item);
    }
    m_stripLayout->addStretch(1);
    // At most 650 wide, and no wider than its tabs, so the filter follows them closely.
    m_strip->setFixedWidth(qMin(kStripWidth, width * int(tabs.size()) + 4));
}

void InfoView::layoutPages() {
    const QList<Tab> tabs = shownTabs();
    // A position outside the shown tabs gives null, which matches no page, so all three are
    // hidden.
    const QWidget *selected =
        m_selected >= 0 && m_selected < tabs.size() ? pageOf(tabs.at(m_selected)) : nullptr;
    // Every page keeps the pages' area, shown or not, so a hidden tab still knows its size.
    for (QWidget *page : {static_cast<QWidget *>(m_jobs), static_cast<QWidget *>(m_log),
                          static_cast<QWidget *>(m_features)}) {
        page->setGeometry(m_pages->rect());
        page->setVisible(page == selected);
    }
}

void InfoView::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The existing items are resized in place rather than remade; the strip's fixed width must
    // follow, by the same formula as in rebuildStrip.
    const int width = effectiveTabWidth(int(m_tabItems.size()));
    for (CustomTabItem *item : std::as_const(m_tabItems))
        item->setTabWidth(width);
    m_strip->setFixedWidth(qMin(kStripWidth, width * int(m_tabItems.size()) + 4));
    layoutPages();
}

bool InfoView::eventFilter(QObject *watched, QEvent *event) {
    // The pages' area can change while the view keeps its size, as when the header grows taller.
    // The event is passed on, not consumed.
    if (watched == m_pages && event->type() == QEvent::Resize)
        layoutPages();
    return QWidget::eventFilter(watched, event);
}

void InfoView::changeEvent(QEvent *event) {
    // Tooltips and filter labels were set once and must be given again; the tab titles come anew
    // through rebuild.
    if (event->type() == QEvent::LanguageChange) {
        const auto texts = AppLocalizations::of();
        m_clearCompleted->setToolTip(texts.clearCompletedJobs());
        m_clearLogs->setToolTip(texts.clearAllLogs());
        m_filters->setLabels(filterLabels());
        rebuild();
    }
    QWidget::changeEvent(event);
}

void InfoView::paintEvent(QPaintEvent *) {
    const ColorScheme &c = Theme::instance()->colors();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel outward puts the 1 pixel line just outside the pages: with the left margin of 1
    // the box starts at 0.5 and the line covers 0 to 1, so the pages do not hide it.
    const QRectF box = QRectF(m_pages->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 6, 6);
    painter.fillPath(shape, c.isDark() ? c.surface.darker(130) : QColor(0xFFFFFFFF));
    painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 28), 1));
    painter.drawPath(shape);
}
