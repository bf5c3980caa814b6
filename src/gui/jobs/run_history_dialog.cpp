/*
 * Shows the run history of several destinations in tabs that follow one common date range.
 * showRunHistoryDialog() builds the content widget, puts it in a frame with its action buttons and
 * opens that in an overlay. Date fields, presets and a finished "delete all" end in setRange(),
 * which stores the range and makes each tab read its rows again. The tab items, the tabs and the
 * stack pages are filled in the same loop, so one index addresses all three.
 */
#include "gui/jobs/run_history_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/run_history_tab.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_tab_item.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/themed_icon.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives "remote:path", used both as tab label and in the delete question. Null parts count as
// empty, so a job without a remote and with the path "/data" reads ":/data".
QString runHistoryDestination(const Job &job) {
    return job.dstRemote.valueOr(QString()) + QLatin1Char(':') + job.dstPath.valueOr(QString());
}

// The date format of the interface language, with a four-digit year.
QString runHistoryDateFormat() {
    // The pattern takes a whole run of y at once: "dd.MM.yy" becomes "dd.MM.yyyy", and a format
    // that already has four stays the same.
    const QLocale locale = QLocale();
    QString format = locale.dateFormat(QLocale::ShortFormat);
    static const QRegularExpression years(QStringLiteral("y+"));
    format.replace(years, QStringLiteral("yyyy"));
    return format;
}

QDateEdit *runHistoryDateField(const QString &label, QWidget *parent) {
    auto *field = new QDateEdit(parent);
    field->setCalendarPopup(true);
    field->setDisplayFormat(runHistoryDateFormat());
    field->setDateRange(QDate(2000, 1, 1), QDate(2100, 1, 1));
    field->setDate(QDate::currentDate());
    field->setToolTip(label);
    field->setAccessibleName(label);
    // Nothing chosen yet: the field reads as its hint until a date is picked.
    field->setSpecialValueText(AppLocalizations::of().selectDate());
    // QDateEdit shows its special text while it holds the minimum date, so a day before the normal
    // range serves as "not chosen" and 2000-01-01 remains a real choice. The minimum has to be
    // lowered before the date is set to it.
    field->setMinimumDate(QDate(1999, 12, 31));
    field->setDate(field->minimumDate());
    // Wide enough for the hint in every language, not only for a date.
    field->setFixedWidth(std::max(
        150, field->fontMetrics().horizontalAdvance(AppLocalizations::of().selectDate()) + 48));
    return field;
}

} // namespace

RunHistoryDialog::RunHistoryDialog(QList<Job> jobs, int selectedIndex, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("runHistoryContent"));
    setFixedSize(1100, 400);
    const AppLocalizations texts = AppLocalizations::of();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *tabRow = new QWidget(this);
    auto *tabLayout = new QHBoxLayout(tabRow);
    tabLayout->setContentsMargins(0, 0, 0, 0);
    tabLayout->setSpacing(0);
    auto *tabScroll = new QScrollArea(this);
    tabScroll->setWidget(tabRow);
    tabScroll->setWidgetResizable(true);
    tabScroll->setFrameShape(QFrame::NoFrame);
    tabScroll->setFixedHeight(CustomTabItem::kHeight + 2);
    tabScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(tabScroll);

    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);

    // The list must not be empty, or the upper bound would be -1, below the lower one;
    // showRunHistoryDialog() turns empty lists away. With three jobs an index of 7 becomes 2 and
    // -1 becomes 0.
    m_selected = std::clamp(selectedIndex, 0, int(jobs.size()) - 1);
    FetchRemoteList *remotes = FetchRemoteList::instance();
    for (int i = 0; i < jobs.size(); ++i) {
        const Job &job = jobs.at(i);
        const QString label = runHistoryDestination(job);
        QIcon icon;
        // A destination whose remote is not found keeps the empty icon.
        if (remotes->getRemoteItem(job.dstRemote.valueOr(QString())))
            icon = ThemedIcon::icon(QStringLiteral("cloud"));
        auto *item = new CustomTabItem(
            label, i, m_selected, i == m_selected, false, [this, i] { selectTab(i); }, {}, 150,
            icon, tabRow);
        item->setToolTip(label);
        item->setObjectName(QStringLiteral("runHistoryTab%1").arg(i));
        tabLayout->addWidget(item);
        m_tabItems.append(item);
        auto *tab = new RunHistoryTab(job, m_stack);
        m_stack->addWidget(tab);
        m_tabs.append(tab);
        // Starts the read without waiting for it; the tab fills itself when the answer arrives.
        // The empty range asks for all rows, and hidden tabs load too, so switching needs no read.
        tab->reload({});
    }
    tabLayout->addStretch(1);
    m_stack->setCurrentIndex(m_selected);

    // The actions row.
    auto *fromBox = new QWidget;
    auto *fromLayout = new QVBoxLayout(fromBox);
    fromLayout->setContentsMargins(0, 0, 0, 0);
    fromLayout->setSpacing(2);
    fromLayout->addWidget(new QLabel(texts.from(), fromBox));
    m_from = runHistoryDateField(texts.from(), fromBox);
    m_from->setObjectName(QStringLiteral("runHistoryFrom"));
    fromLayout->addWidget(m_from);
    auto *toBox = new QWidget;
    auto *toLayout = new QVBoxLayout(toBox);
    toLayout->setContentsMargins(0, 0, 0, 0);
    toLayout->setSpacing(2);
    toLayout->addWidget(new QLabel(texts.to(), toBox));
    m_to = runHistoryDateField(texts.to(), toBox);
    m_to->setObjectName(QStringLiteral("runHistoryTo"));
    toLayout->addWidget(m_to);
    // A chosen date applies once both sides have one.
    connect(m_from, &QDateEdit::userDateChanged, this, [this](const QDate &date) {
        // Going back to the minimum date marks this side as unchosen again; the range applied last
        // then stays in force.
        m_fromChosen = date > m_from->minimumDate();
        if (m_fromChosen && m_toChosen)
            applyDates(m_from->date(), m_to->date());
    });
    connect(m_to, &QDateEdit::userDateChanged, this, [this](const QDate &date) {
        m_toChosen = date > m_to->minimumDate();
        if (m_fromChosen && m_toChosen)
            applyDates(m_from->date(), m_to->date());
    });

    // The dates sit under the table, left of nothing else: in the buttons' row a long
    // language squeezed them below their text.
    auto *dateRow = new QHBoxLayout;
    dateRow->setContentsMargins(0, 8, 0, 0);
    dateRow->addWidget(fromBox);
    dateRow->addWidget(toBox);
    dateRow->addStretch(1);
    // The two date boxes were made without a parent; adding this row to the dialog's layout makes
    // them its children.
    column->addLayout(dateRow);
    m_actions = {};
    const QList<QPair<QString, HistoryDatePreset>> presets{
        {texts.today(), HistoryDatePreset::today},
        {texts.yesterday(), HistoryDatePreset::yesterday},
        {texts.lastWeek(), HistoryDatePreset::lastWeek},
        {texts.lastMonth(), HistoryDatePreset::lastMonth}};
    for (const auto &preset : presets) {
        // Copied to a local because the button's handler runs long after the loop variable is
        // gone.
        const HistoryDatePreset which = preset.second;
        auto *button = new CustomFilledButton(preset.first, [this, which] { applyPreset(which); });
        button->setObjectName(QStringLiteral("runHistoryPreset"));
        m_actions.append(button);
    }
    auto *deleteAll = new CustomFilledButton(texts.deleteAll(), [this] { confirmDeleteAll(); });
    deleteAll->setObjectName(QStringLiteral("runHistoryDeleteAll"));
    m_actions.append(deleteAll);
    // The overlay is only known once setOverlay() has been called; until then, or after the
    // overlay is destroyed, the button does nothing.
    auto *close = new CustomFilledButton(texts.close(), [this] {
        if (m_overlay)
            m_overlay->close();
    });
    close->setObjectName(QStringLiteral("runHistoryClose"));
    m_actions.append(close);
}

// An index outside the tabs is ignored. The selection decides more than the visible page: "delete
// all" acts on the destination selected here.
void RunHistoryDialog::selectTab(int index) {
    if (index < 0 || index >= m_tabs.size())
        return;
    m_selected = index;
    for (CustomTabItem *item : std::as_const(m_tabItems))
        item->setSelection(index, item->index() == index);
    m_stack->setCurrentIndex(index);
}

void RunHistoryDialog::applyPreset(HistoryDatePreset preset) {
    const QPair<QDate, QDate> days = RunHistory::presetDays(preset, QDateTime::currentDateTime());
    // Without the blockers each setDate() could reach the handlers above, and the first would
    // apply the new start date together with the old end date. Blocked, the tabs read once,
    // through setRange() below.
    const QSignalBlocker blockFrom(m_from);
    const QSignalBlocker blockTo(m_to);
    m_from->setDate(days.first);
    m_to->setDate(days.second);
    // The blocked handlers could not set these flags. With both set, changing one date by hand
    // afterwards applies at once.
    m_fromChosen = m_toChosen = true;
    setRange(RunHistory::normalizedRange(days.first, days.second));
}

void RunHistoryDialog::applyDates(const QDate &from, const QDate &to) {
    setRange(RunHistory::normalizedRange(from, to));
}

// The common way to change the range. The reads of the tabs run side by side, and a tab drops an
// answer that a newer read has overtaken.
void RunHistoryDialog::setRange(HistoryDateRange range) {
    m_range = range;
    // Every tab follows the range, shown or not.
    for (RunHistoryTab *tab : std::as_const(m_tabs))
        tab->reload(range);
}

QCoro::Task<> RunHistoryDialog::confirmDeleteAll() {
    // The dialog can be destroyed while this coroutine waits, so the pointer is checked after each
    // wait before a member is touched.
    QPointer<RunHistoryDialog> self(this);
    UsageDataCollector::instance()->logEvent(QStringLiteral("click_delete_all_history"));
    RunHistoryTab *tab = m_tabs.value(m_selected);
    if (!tab)
        co_return;
    const AppLocalizations texts = AppLocalizations::of();
    // A copy taken before the question is shown: the deletion then concerns the destination named
    // in the question, even if the tab changes or disappears meanwhile.
    const Job job = tab->job();
    auto ask =
        showChoiceDialog(texts.confirmDelete(), texts.deleteAllHistory(runHistoryDestination(job)),
                         {ButtonAction::closeWith(texts.cancel(), false),
                          ButtonAction::closeWith(texts.delete_(), true)});
    const bool confirmed = co_await std::move(ask);
    if (!self || !confirmed)
        co_return;
    try {
        auto remove = History::deleteAll(job.id.valueOr(0));
        co_await std::move(remove);
    } catch (const std::exception &) {
        // Not reported: the table shows what the next read returns.
    }
    // Reached after a failed deletion as well, so the tables are read again in either case.
    if (!self)
        co_return;
    // Every tab shows all its rows again; the date fields keep their text.
    setRange({});
}

DialogOverlay *showRunHistoryDialog(QWidget *context, QList<Job> jobs, int selectedIndex) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host || jobs.isEmpty())
        return nullptr;
    const AppLocalizations texts = AppLocalizations::of();
    // The title has to be read before the list is moved into the content widget on the next
    // statement.
    const QString title = texts.historyOfJobName(jobs.first().title.valueOr(QString()));
    auto *content = new RunHistoryDialog(std::move(jobs), selectedIndex);
    // A window narrower than the dialog keeps all of it in view (the layer's and the frame's
    // margins aside); the table scrolls sideways instead of running off the window.
    const int room = host->window()->width() - 2 * 24 - 2 * 28;
    // A 1000 pixel window leaves 1000 - 48 - 56 = 896, which becomes the width; a 600 pixel one
    // leaves 496 and gets the floor of 560. From 1204 pixels on the content keeps its 1100.
    if (room < content->width())
        content->setFixedWidth(std::max(560, room));

    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(CustomDialog::makeTitleLabel(title), 1);
    auto *closeIcon = new QPushButton(ThemedIcon::icon(QStringLiteral("close")), QString());
    closeIcon->setObjectName(QStringLiteral("runHistoryCloseIcon"));
    setLocalizedToolTip(closeIcon, [] { return AppLocalizations::of().close(); });
    ThemedIcon::follow(closeIcon, QStringLiteral("close"));
    closeIcon->setFlat(true);
    closeIcon->setCursor(Qt::PointingHandCursor);
    titleLayout->addWidget(closeIcon);

    auto *frame = new CustomDialog(titleRow, content, content->actions());
    frame->setObjectName(QStringLiteral("runHistoryDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    // The overlay needs the frame and the frame needs the content, so the content can learn of its
    // overlay only now. Its Close button depends on this call.
    content->setOverlay(overlay);
    QPointer<DialogOverlay> guard(overlay);
    // With the overlay as context object the connection ends when the overlay is destroyed.
    QObject::connect(closeIcon, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
    return overlay;
}
