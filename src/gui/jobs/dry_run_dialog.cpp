/*
 * Runs a job and its extra destinations as a dry run in a modal layer and shows what comes back.
 * showDryRunDialog builds the content, the buttons and the overlay, opens the overlay and then
 * calls start, which launches the coroutine run. A failed report closes the layer and opens a
 * separate notice; a good one fills the second page and emits resultsShown, which swaps Cancel for
 * OK. Cancelling sets a flag shared with the running task, so a late report is dropped.
 */
#include "gui/jobs/dry_run_dialog.h"

#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/jobs/dry_run_details_model.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

bool dryRunThemeIsDark() {
    return Theme::instance()->brightness() == Brightness::dark;
}

QList<StyledTextSpan> dryRunStyledSpans(const QList<AnsiTextSpan> &spans) {
    const bool dark = dryRunThemeIsDark();
    QList<StyledTextSpan> out;
    for (const AnsiTextSpan &span : spans) {
        StyledTextSpan styled;
        styled.text = span.text;
        // Plain black on a dark dialog could not be read: it takes the dialog's text colour.
        if (!(dark && span.foreground == AnsiParser::kBlack))
            styled.color = QColor::fromRgba(span.foreground);
        // A fully transparent background is left unset instead of being copied as a colour.
        if (qAlpha(span.background) != 0)
            styled.background = QColor::fromRgba(span.background);
        out.append(styled);
    }
    return out;
}

QPushButton *dryRunTextButton(const QString &label) {
    auto *button = new QPushButton(label);
    button->setObjectName(QStringLiteral("textButton"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

JobDryRunDialog::JobDryRunDialog(Job job, QList<Job> extraJobs, QWidget *parent)
    : QWidget(parent)
    , m_job(std::move(job))
    , m_extraJobs(std::move(extraJobs)) {
    setObjectName(QStringLiteral("dryRunContent"));
    const AppLocalizations texts = AppLocalizations::of();
    // The order of the pages matters: index 0 is the loading view and index 1 the results, which
    // showResults selects by number.
    m_pages = new QStackedLayout(this);

    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("dryRunLoading"));
    auto *column = new QVBoxLayout(loading);
    column->setAlignment(Qt::AlignCenter);
    auto *spinner = new CircularProgressIndicator(36, loading);
    column->addWidget(spinner, 0, Qt::AlignHCenter);
    auto *title = new QLabel(texts.processJob(), loading);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);
    auto *wait = new QLabel(texts.runningJobPleaseWait(), loading);
    wait->setAlignment(Qt::AlignCenter);
    column->addWidget(wait);
    m_pages->addWidget(loading);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dryRunResults"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget;
    m_results = new QVBoxLayout(list);
    m_results->setSpacing(16);
    scroll->setWidget(list);
    m_pages->addWidget(scroll);
    // The layer around the dialog takes its size when it opens and keeps it: the results'
    // room is there from the start, so they never run under the buttons.
    setMinimumSize(560, 360);
}

// The task returned by run is not awaited, so this returns at the first suspension and the window
// stays responsive while the runs go on.
void JobDryRunDialog::start(DialogOverlay *overlay) {
    m_overlay = overlay;
    run();
}

void JobDryRunDialog::cancel() {
    // The server finishes the command on its own; its output is ignored when it arrives.
    m_cancel->cancelled = true;
    if (m_overlay)
        m_overlay->close();
}

QCoro::Task<> JobDryRunDialog::run() {
    // Both are locals because the widget may be destroyed while the coroutine is suspended: self
    // then turns null, and the shared flag stays alive without reading a member.
    QPointer<JobDryRunDialog> self(this);
    std::shared_ptr<DryRunCancel> cancel = m_cancel;
    auto task = JobDryRun::runAll(m_job, m_extraJobs, dryRunThemeIsDark(), cancel,
                                  AppContext::instance(), API::selectedConnection());
    const DryRunReport report = co_await std::move(task);
    // Until self has been tested no member may be read, so the flag is taken from the local copy.
    if (!self || cancel->cancelled)
        co_return;
    m_loading = false;
    if (report.failed) {
        // The host is read before the layer closes, because the notice opens over it later, when
        // this widget may be gone. For the same reason the spans are converted here and the
        // timer's lambda captures nothing of this dialog.
        QWidget *host = m_overlay ? m_overlay->parentWidget() : nullptr;
        const QList<StyledTextSpan> spans = dryRunStyledSpans(report.errorSpans);
        if (m_overlay)
            m_overlay->close();
        // On the next turn, once this dialog's layer is gone.
        QTimer::singleShot(
            0, [host = QPointer<QWidget>(host), spans] { showRichTextDialog(host, spans); });
        co_return;
    }
    showResults(report);
}

// Adds one block per result and then turns the page. It is meant to run once per dialog, as
// nothing removes earlier blocks from m_results.
void JobDryRunDialog::showResults(const DryRunReport &report) {
    const QColor color = Theme::instance()->colors().onSurface;
    const QString style = QStringLiteral("color: %1;").arg(color.name());
    for (qsizetype i = 0; i < report.results.size(); ++i) {
        const DryRunResult &result = report.results.at(i);
        auto *block = new QWidget;
        block->setObjectName(QStringLiteral("dryRunSummary"));
        auto *lines = new QVBoxLayout(block);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(2);
        // Results and setups are matched by index; value() gives a default-constructed setup if
        // there is none at i.
        for (const QString &line : result.summaryLines(report.setups.value(i).dstFs)) {
            auto *label = new QLabel(line, block);
            label->setStyleSheet(style);
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
            lines->addWidget(label);
        }
        auto *link =
            new QPushButton(QStringLiteral("> ") + AppLocalizations::of().seeDetails(), block);
        link->setObjectName(QStringLiteral("dryRunSeeDetails"));
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: "
                                           "underline; border: none; text-align: left; "
                                           "padding: 0; }")
                                .arg(Theme::instance()->data().accentText.name()));
        // The report is a local of run and is gone by the time the link is clicked, so the lambda
        // keeps its own copy of the log lines.
        const QStringList details = result.logDetails;
        connect(link, &QPushButton::clicked, this, [this, details] { showDetails(details); });
        lines->addWidget(link, 0, Qt::AlignLeft);
        m_results->addWidget(block);
    }
    // The stretch takes the spare height, which keeps a few short summaries together at the top.
    m_results->addStretch(1);
    m_pages->setCurrentIndex(1);
    Q_EMIT resultsShown();
}

// Opens the details in a second layer over the same host. The log lines are turned into rows at
// each click, with the brightness the theme has then.
void JobDryRunDialog::showDetails(const QStringList &logDetails) {
    const AppLocalizations texts = AppLocalizations::of();
    auto *table = new QTableView;
    table->setObjectName(QStringLiteral("dryRunDetailsTable"));
    // The table is the model's parent, so the two are destroyed together.
    auto *model = new DryRunDetailsModel(dryRunDetails(logDetails, dryRunThemeIsDark()), table);
    table->setModel(model);
    // As large as the window leaves room for under the dialog's title and buttons.
    QSize room(1024, 600);
    // A host of 1000 by 700 leaves 880 by 500, which is below 1024 by 600 and is taken as it is.
    if (const QWidget *host = DialogHost::hostFor(this))
        room = room.boundedTo(host->size() - QSize(120, 200));
    // The lower bound wins over the host's size: a host of 400 by 300 leaves 280 by 100, which is
    // raised to 320 by 200.
    table->setFixedSize(room.expandedTo(QSize(320, 200)));
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(32);
    table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setWordWrap(false);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Path as wide as its texts up to a third of the table, Message the rest or as wide as its
    // longest line (then the table scrolls sideways); both may be widened by hand.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The scroll bar's width is taken off whether or not it shows, so that its appearing does not
    // push the columns past the edge.
    const int inner =
        table->width() - 2 * table->frameWidth() - table->verticalScrollBar()->sizeHint().width();
    table->resizeColumnsToContents();
    // With an inner width of 900, a path column of 450 is cut to 300. Message then gets at least
    // 600; if its longest line needs 700 it keeps 700, and the table scrolls.
    table->setColumnWidth(0, std::min(table->columnWidth(0), inner / 3));
    // This uses the first column's width after the cap, so it has to come second.
    table->setColumnWidth(1, std::max(table->columnWidth(1), inner - table->columnWidth(0)));
    auto *close = dryRunTextButton(texts.close());
    auto *frame = new CustomDialog(texts.details(), table, {close});
    frame->setObjectName(QStringLiteral("dryRunDetailsDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    connect(close, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(DialogHost::hostFor(this));
}

DialogOverlay *showDryRunDialog(QWidget *context, Job job, QList<Job> extraJobs) {
    QWidget *host = DialogHost::hostFor(context);
    // The test comes before any widget is created, so the null return leaves nothing to free.
    if (!host)
        return nullptr;
    const AppLocalizations texts = AppLocalizations::of();
    auto *content = new JobDryRunDialog(std::move(job), std::move(extraJobs));
    auto *cancel = dryRunTextButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("dryRunCancel"));
    auto *ok = dryRunTextButton(texts.ok());
    ok->setObjectName(QStringLiteral("dryRunOk"));
    ok->hide();
    auto *frame = new CustomDialog(texts.dryRun(), content, {cancel, ok});
    frame->setObjectName(QStringLiteral("dryRunDialog"));
    auto *overlay = new DialogOverlay(frame, false);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QPushButton::clicked, content, &JobDryRunDialog::cancel);
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    // The frame is the context object, so the connection ends with it and the captured buttons are
    // not used afterwards.
    QObject::connect(content, &JobDryRunDialog::resultsShown, frame, [cancel, ok] {
        cancel->hide();
        ok->show();
    });
    // The layer is opened before the runs start, so even a run that ends at once finds an overlay
    // it can close.
    overlay->open(host);
    content->start(overlay);
    return overlay;
}
