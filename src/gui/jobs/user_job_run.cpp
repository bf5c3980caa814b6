/*
 * Puts a deletion check in front of JobRunner. Jobs go first through countDeletions, which makes a
 * SyncDeletions record for each type 7 job it can prepare, then through syncDeletionsMessage,
 * which folds the records into one text, and then askAboutDeletions, which turns that text into a
 * yes or no. An empty text skips the question, and a list without type 7 jobs skips the whole
 * check. The steps are coroutines, so windows can go away while one waits; overlays are therefore
 * held through QPointer, and the cancel flag is shared between the button and the counting loop.
 */
#include "gui/jobs/user_job_run.h"

#include "core/base/app_log.h"
#include "core/jobs/job_dry_run.h"
#include "core/jobs/run_history.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "gui/dialogs/choice_dialog_frame.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// Counts what each one-way sync among the jobs would delete, one dry run after another; stops
// early once `cancelled` is set.
QCoro::Task<QList<SyncDeletions>> countDeletions(QList<Job> jobs, std::shared_ptr<bool> cancelled) {
    QList<SyncDeletions> counts;
    for (const Job &job : jobs) {
        // The flag is looked at only between jobs: a dry run already under way is awaited to its
        // end, and then the loop stops with a partial list.
        if (*cancelled)
            break;
        // Only a one-way sync makes its destination match by deleting; a copy never deletes, and
        // a two-way sync deletes only what was deleted on the other side.
        if (job.type.valueOr(0) != 7)
            continue;
        DryRunSetup setup;
        try {
            setup = DryRunSetup::prepare(job);
        } catch (const std::exception &) {
            // The run refuses it with its reason as well; nothing to count.
            continue;
        }
        SyncDeletions count;
        count.destination = setup.dstFs;
        auto trying =
            JobDryRun::runOne(setup, false, AppContext::instance(), API::selectedConnection());
        const DryRunResult result = co_await std::move(trying);
        if (result.error) {
            // The spans are pieces of one text, so they are joined with nothing between them.
            QStringList lines;
            for (const AnsiTextSpan &span : result.spans)
                lines.append(span.text);
            count.error = lines.join(QString()).trimmed();
            // An empty error means a successful count, so a failure without output needs a text of
            // its own; otherwise it would pass for a sync that deletes nothing.
            if (count.error.isEmpty())
                count.error = QStringLiteral("the dry run failed");
            appLogInfo(QStringLiteral("The deletions of the sync to %1 could not be counted: %2")
                           .arg(setup.dstFs, count.error));
        } else {
            count.files = result.deletes;
            count.folders = result.deletedDirs;
        }
        // A sync that deletes nothing is recorded too; syncDeletionsMessage leaves it out.
        counts.append(count);
    }
    co_return counts;
}

QWidget *countingContent() {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("syncCountContent"));
    auto *column = new QVBoxLayout(content);
    column->setAlignment(Qt::AlignCenter);
    column->addWidget(new CircularProgressIndicator(36, content), 0, Qt::AlignHCenter);
    auto *label = new QLabel(AppLocalizations::of().countingSyncDeletions(), content);
    label->setObjectName(QStringLiteral("syncCountLabel"));
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
    content->setMinimumWidth(360);
    return content;
}

// Asks whether to go ahead; Cancel stands first and has the focus, so Enter, Space and Escape all
// keep the destination as it is.
QCoro::Task<bool> askAboutDeletions(QWidget *context, QString message, bool counted) {
    const AppLocalizations texts = AppLocalizations::of();
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("syncDeleteCancel"));
    // With even one failed count the full extent of the deletions is unknown, so the button and
    // the title fall back to the general run and warning texts.
    auto *confirm = new CustomFilledButton(counted ? texts.syncAndDelete() : texts.run());
    confirm->setObjectName(QStringLiteral("syncDeleteConfirm"));
    confirm->setDestructive(true);
    const QString title = counted ? texts.syncDeletionsTitle() : texts.warning();
    auto *frame = new ChoiceDialogFrame(title, message, {cancel, confirm});
    frame->setObjectName(QStringLiteral("syncDeletionsDialog"));
    auto *overlay = new DialogOverlay(frame, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close(false);
    });
    QObject::connect(confirm, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close(true);
    });
    overlay->open(DialogHost::hostFor(context));
    // Set after open, when the button is already part of the overlay.
    cancel->setFocus(Qt::OtherFocusReason);
    const QVariant answer = co_await overlay->finished();
    // Only the confirm button closes with true; an overlay closed without a value gives an invalid
    // QVariant, which counts as a no.
    co_return answer.isValid() && answer.toBool();
}

} // namespace

QString syncDeletionsMessage(const QList<SyncDeletions> &counts) {
    const AppLocalizations texts = AppLocalizations::of();
    QStringList lines;
    bool failed = false;
    for (const SyncDeletions &count : counts) {
        // The error is tested first, because a failed count keeps its zero defaults and would
        // otherwise drop out silently.
        if (!count.error.isEmpty()) {
            failed = true;
            lines.append(texts.syncDeletionsNotCounted(count.destination, count.error));
        } else if (count.deletesAnything()) {
            // Zero parts are left out: 3 files and 0 folders name only the files, while 3 files
            // and 2 folders give both, separated by a comma.
            QStringList parts;
            if (count.files > 0)
                parts.append(texts.nFiles(int(count.files)));
            if (count.folders > 0)
                parts.append(texts.nFolders(int(count.folders)));
            lines.append(
                texts.syncWillDeleteIn(parts.join(QStringLiteral(", ")), count.destination));
        }
    }
    // Tested before the closing question is added, so that the result stays empty when there is
    // nothing to ask.
    if (lines.isEmpty())
        return {};
    lines.append(failed ? texts.syncRunUncountedQuestion() : texts.syncDeleteQuestion());
    return lines.join(QStringLiteral("\n\n"));
}

QCoro::Task<bool> startRunsAskedByUser(QWidget *context, QList<Job> jobs, JobRunFlags firstFlags) {
    // Also protects jobs.first() below, which needs at least one job.
    if (jobs.isEmpty())
        co_return false;
    // The widget may be destroyed during the count, which can take long; this pointer then turns
    // null instead of dangling.
    QPointer<QWidget> owner(context);
    const bool anySync = std::any_of(jobs.begin(), jobs.end(),
                                     [](const Job &job) { return job.type.valueOr(0) == 7; });
    if (anySync) {
        const AppLocalizations texts = AppLocalizations::of();
        auto cancelled = std::make_shared<bool>(false);
        auto *cancel = new QPushButton(texts.cancel());
        cancel->setObjectName(QStringLiteral("syncCountCancel"));
        auto *frame = new CustomDialog(texts.dryRun(), countingContent(), {cancel});
        frame->setObjectName(QStringLiteral("syncCountDialog"));
        auto *progress = new DialogOverlay(frame, false);
        QPointer<DialogOverlay> guard(progress);
        QObject::connect(cancel, &QPushButton::clicked, progress, [guard, cancelled] {
            // The server finishes its dry run on its own; its answer is not waited for.
            *cancelled = true;
            if (guard)
                guard->close();
        });
        progress->open(DialogHost::hostFor(context));
        auto counting = countDeletions(jobs, cancelled);
        const QList<SyncDeletions> counts = co_await std::move(counting);
        // This has to come before the counts are used, since a cancelled count may lack some of
        // the syncs.
        if (*cancelled)
            co_return false;
        if (guard)
            guard->close();
        const QString message = syncDeletionsMessage(counts);
        if (!message.isEmpty()) {
            const bool counted = std::none_of(counts.begin(), counts.end(),
                                              [](const auto &c) { return !c.error.isEmpty(); });
            auto asking = askAboutDeletions(owner, message, counted);
            const bool proceed = co_await std::move(asking);
            if (!proceed)
                co_return false;
        }
    }
    // The first job decides the result: if it does not start, none of the others is tried.
    if (!JobRunner::instance()->runJob(jobs.first(), AppContext::instance(), firstFlags))
        co_return false;
    // The later jobs run without firstFlags, and their results do not change the answer.
    for (qsizetype i = 1; i < jobs.size(); ++i)
        JobRunner::instance()->runJob(jobs.at(i), AppContext::instance());
    co_return true;
}
