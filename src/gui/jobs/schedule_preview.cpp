/*
 * Shows a list of run times three ways: month tabs, a calendar with the run days marked, and a
 * numbered table. resetToStart() and setRunTimes() replace the shared state (run times, months,
 * years) and then redraw tabs, marks and table from it. selectMonth() turns the calendar page, and
 * the page change marks the days of the new month. A theme change goes through restyle(), which
 * recolours the calendar and marks the days again. The constructor calls resetToStart() last,
 * because it needs the calendar, the tab row and the table to exist.
 */
#include "gui/jobs/schedule_preview.h"

#include "core/l10n/app_localizations.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSet>
#include <QTableWidget>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kPreviewRows = 10;

QLabel *previewHeading(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    // Longer languages take a second line rather than run past the column.
    label->setWordWrap(true);
    return label;
}

} // namespace

SchedulePreview::SchedulePreview(QWidget *parent)
    : QWidget(parent) {
    const auto t = AppLocalizations::of();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto *left = new QVBoxLayout();
    left->addWidget(previewHeading(t.schedulingTimeTable(), this));
    m_tabs = new QHBoxLayout();
    m_tabs->setSpacing(0);
    // This stretch stays the last item of the row; rebuildTabs() keeps it and puts the tabs before
    // it.
    m_tabs->addStretch();
    left->addLayout(m_tabs);
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("scheduleCalendar"));
    const int year = QDate::currentDate().year();
    // Runs to the end of the year a hundred years on: in 2024 the last page is December 2124.
    m_calendar->setDateRange(QDate(year, 1, 1), QDate(year + 100, 12, 31));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setSelectionMode(QCalendarWidget::NoSelection);
    m_calendar->setLocale(QLocale(AppLocalizations::of().localeName()));
    m_calendar->setMinimumHeight(200);
    left->addWidget(m_calendar, 1);
    // Only the shown month's run days are marked: the next month's days are greyed there.
    connect(m_calendar, &QCalendarWidget::currentPageChanged, this, [this] { markRunDays(); });
    connect(Theme::instance(), &Theme::changed, this, &SchedulePreview::restyle);
    restyle();
    layout->addLayout(left, 1);

    auto *right = new QVBoxLayout();
    right->addWidget(previewHeading(t.schedulingList(), this));
    m_table = new QTableWidget(kPreviewRows, 2, this);
    m_table->setObjectName(QStringLiteral("scheduleRunTable"));
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Read-only: a row under the pointer is not lit (the hover fill dims its text).
    m_table->setStyleSheet(QStringLiteral("QTableView::item:hover { background: transparent; }"));
    m_table->setMinimumHeight(200);
    right->addWidget(m_table, 1);
    layout->addLayout(right, 1);

    resetToStart(QDate::currentDate());
}

// Gives three tabs without runs. m_years stays empty, so the labels are months only, even across a
// year's end: from 15 November 2024 they read 11, 12, 01. monthSelected() is not emitted here.
void SchedulePreview::resetToStart(const QDate &today) {
    m_runTimes.clear();
    m_years.clear();
    const QDate first(today.year(), today.month(), 1);
    m_months = {first, first.addMonths(1), first.addMonths(2)};
    m_selectedIndex = 0;
    m_selectedMonth = today;
    rebuildTabs();
    markRunDays();
    fillTable();
    m_calendar->setCurrentPage(today.year(), today.month());
}

// Expects ascending run times: a month is compared only with the last one added, so a list out of
// order could give a month two tabs. Runs on 30 and 31 December 2024 and 1 January 2025 give two
// months and two years, and so the tabs 2024-12 and 2025-01. An empty list leaves no tabs, and the
// calendar page as it was.
void SchedulePreview::setRunTimes(const QList<QDateTime> &runTimes) {
    m_runTimes = runTimes;
    m_years.clear();
    m_months.clear();
    for (const QDateTime &time : runTimes) {
        const QDate month(time.date().year(), time.date().month(), 1);
        if (!m_years.contains(month.year()))
            m_years.append(month.year());
        if (m_months.isEmpty() || m_months.last() != month)
            m_months.append(month);
    }
    rebuildTabs();
    // Needed although selectMonth() follows: if the calendar already shows the first month, no
    // page change is signalled and nothing else would mark the new days.
    markRunDays();
    fillTable();
    if (!m_months.isEmpty())
        selectMonth(0);
}

// Serves tab clicks and calls from code, and emits monthSelected() for both, even when the month
// was already selected. An index outside the list changes nothing.
void SchedulePreview::selectMonth(int index) {
    if (index < 0 || index >= m_months.size())
        return;
    m_selectedIndex = index;
    m_selectedMonth = m_months.at(index);
    m_calendar->setCurrentPage(m_selectedMonth.year(), m_selectedMonth.month());
    // A tab is given its selected state when it is built, so a new selection means new tabs.
    rebuildTabs();
    Q_EMIT monthSelected(index);
}

QStringList SchedulePreview::tabLabels() const {
    QStringList labels;
    const QString format = m_years.size() < 2 ? QStringLiteral("MM") : QStringLiteral("yyyy-MM");
    for (const QDate &month : m_months)
        labels.append(month.toString(format));
    return labels;
}

void SchedulePreview::rebuildTabs() {
    while (m_tabs->count() > 1) {
        QLayoutItem *item = m_tabs->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QStringList labels = tabLabels();
    // Same test as in tabLabels(): the wider tab makes room for the year.
    const int width = m_years.size() < 2 ? 40 : 80;
    for (int i = 0; i < labels.size(); ++i) {
        auto *tab = new CustomTabItem(
            labels.at(i), i, m_selectedIndex, i == m_selectedIndex, false,
            [this, i] { selectMonth(i); }, {}, width);
        tab->setObjectName(QStringLiteral("scheduleMonthTab%1").arg(i));
        m_tabs->insertWidget(i, tab);
    }
}

// The calendar in the theme's colours: greyed days, weekend names, the month bar and its arrows
// each readable on what they are drawn on.
void SchedulePreview::restyle() {
    const ThemeData &theme = Theme::instance()->data();
    // The next month's greyed days and the month bar in readable colours, as rules of the
    // calendar's own style sheet: the application's sheet resets a palette set by hand on every
    // polish, but not these.
    const bool dark = theme.colors.isDark();
    m_calendar->setStyleSheet(
        QStringLiteral("QCalendarWidget QAbstractItemView:disabled { color: %1; }\n"
                       "QCalendarWidget QWidget#qt_calendar_navigationbar { background: %2; }\n"
                       "QCalendarWidget QWidget#qt_calendar_navigationbar QToolButton {"
                       " color: %3; selection-color: %3; }\n")
            .arg(theme.hintText.name(),
                 dark ? QStringLiteral("#1565c0") : QStringLiteral("#bbdefb"),
                 dark ? QStringLiteral("#ffffff") : QStringLiteral("#000000")));
    QTextCharFormat weekend;
    weekend.setForeground(theme.errorText);
    m_calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
    m_calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
    // These are the names Qt gives its own arrow buttons inside the calendar; one that is not
    // found is skipped. The icon is a tinted pixmap, so it has to be made anew when the theme
    // changes.
    for (const char *name : {"qt_calendar_prevmonth", "qt_calendar_nextmonth"}) {
        auto *arrow = m_calendar->findChild<QToolButton *>(QLatin1String(name));
        if (!arrow)
            continue;
        QPixmap mark = ThemedIcon::tinted(
            ThemedIcon::icon(QStringLiteral("chevron_right")),
            theme.colors.isDark() ? QColor(Qt::white) : QColor(Qt::black), 16, devicePixelRatioF());
        // The left arrow is the right chevron mirrored: scale(-1, 1) flips x and keeps y.
        if (QByteArray(name).contains("prev"))
            mark = mark.transformed(QTransform().scale(-1, 1));
        arrow->setIcon(QIcon(mark));
    }
    markRunDays();
}

void SchedulePreview::markRunDays() {
    // An empty format takes the old mark off; m_marked remembers which days have one, so other
    // days need no reset.
    for (const QDate &day : std::as_const(m_marked))
        m_calendar->setDateTextFormat(day, QTextCharFormat());
    m_marked.clear();
    // One pass over the run times, however many: a day is marked once.
    QSet<QDate> days;
    for (const QDateTime &time : std::as_const(m_runTimes))
        if (time.date().year() == m_calendar->yearShown() &&
            time.date().month() == m_calendar->monthShown())
            days.insert(time.date());
    const bool dark = Theme::instance()->colors().isDark();
    QTextCharFormat marked;
    // Text and ground are set together, so a marked weekend day does not keep the weekend colour
    // on the new ground.
    marked.setBackground(dark ? QColor(0x0d, 0x47, 0xa1) : QColor(0xbb, 0xde, 0xfb));
    marked.setForeground(dark ? QColor(Qt::white) : QColor(Qt::black));
    for (const QDate &day : std::as_const(days)) {
        m_calendar->setDateTextFormat(day, marked);
        m_marked.append(day);
    }
}

// All ten rows are written each time, so nothing of an earlier, longer list stays. With three
// runs, rows 4 to 10 keep their number and an empty time; runs past the tenth are not listed.
// setItem() takes the new item and deletes the one it replaces.
void SchedulePreview::fillTable() {
    for (int row = 0; row < kPreviewRows; ++row) {
        const bool has = row < m_runTimes.size();
        m_table->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        m_table->setItem(
            row, 1,
            new QTableWidgetItem(
                has ? m_runTimes.at(row).toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString()));
    }
}
