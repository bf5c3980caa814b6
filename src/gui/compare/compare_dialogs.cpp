/*
 * Each dialog here is built the same way: a content widget goes into a CustomDialog, that into a
 * DialogOverlay, and the overlay is opened over the host. The summary and the delete question
 * first read their preference from SettingsController and stop there when it is off; their tick
 * box writes it back as soon as it is toggled. The delete question is a coroutine that waits for
 * the overlay's result, while the other dialogs return at once. The progress overlay goes back to
 * the caller, who passes it to showDeleteStopping when the deletes are being stopped.
 */
#include "gui/compare/compare_dialogs.h"

#include "core/l10n/app_localizations.h"
#include "core/settings/settings_controller.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The tick is the opposite of the setting: a setting that is on gives an empty box, and ticking it
// calls store(false). Unticking it again calls store(true), so the user can change their mind
// while the dialog is open.
QCheckBox *dontShowAgainBox(bool settingOn, std::function<void(bool)> store) {
    auto *box = new QCheckBox(AppLocalizations::of().dontShowMsgAgain());
    box->setChecked(!settingOn);
    // Connected after setChecked, so giving the box its first state does not write the setting.
    QObject::connect(box, &QCheckBox::toggled, box, [store](bool ticked) { store(!ticked); });
    return box;
}

} // namespace

// Does not wait for the user: it returns once the overlay is open. With the preference off,
// nothing is built at all.
void CompareDialogs::showComparisonCompleted(QWidget *host, const CompareSummary &summary) {
    SettingsController *settings = SettingsController::instance();
    if (!settings->state().showComparisonCompleted)
        return;
    const AppLocalizations &l10n = AppLocalizations::of();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    QString text = l10n.leftRightOnlyFiles(summary.leftOnly, summary.rightOnly) +
                   QStringLiteral("\n\n") +
                   l10n.differIdenticalFiles(summary.different, summary.identical);
    // Each listing that failed gets its own paragraph. The three-argument arg() fills all places
    // in one pass, so a "%2" inside a remote's name or path is left as it is.
    for (const CompareWalk::FailedListing &failed : summary.failedListings)
        text += QStringLiteral("\n\n%1:%2 — %3").arg(failed.remote, failed.path, failed.error);
    auto *message = new QLabel(text);
    message->setObjectName(QStringLiteral("compareSummaryText"));
    // A listing's reason is longer than the window is wide: it wraps instead of being cut, on
    // lines as wide as the window leaves room for.
    message->setWordWrap(true);
    // The widest single line decides the width, with 4 pixels to spare. In a host 900 wide, a line
    // of 500 gives a minimum of 504, while one of 1200 is held to 740 and wraps. Without a host
    // there is no cap.
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, message->fontMetrics().horizontalAdvance(line) + 4);
    message->setMinimumWidth(host ? std::min(widest, host->width() - 160) : widest);
    layout->addWidget(message);
    layout->addSpacing(10);
    auto *row = new QHBoxLayout;
    // The literal true is the setting's present value: this point is reached only while the
    // summary is still on.
    row->addWidget(dontShowAgainBox(
        true, [settings](bool on) { settings->updateShowComparisonCompleted(on); }));
    row->addStretch();
    layout->addLayout(row);
    auto *ok = new CustomFilledButton(l10n.ok());
    auto *title = CustomDialog::makeTitleLabel(l10n.comparisonCompleted());
    // The larger bold font is chosen before the title is measured, because the width kept for one
    // line has to be that of this font.
    QFont font = title->font();
    font.setPixelSize(24);
    font.setBold(true);
    title->setFont(font);
    // A word-wrapping title over a short message is laid out narrow and wraps; it keeps one line
    // wherever the window has the room.
    const int oneLine = QFontMetrics(font).horizontalAdvance(title->text()) + 4;
    title->setMinimumWidth(host ? std::min(oneLine, host->width() - 160) : oneLine);
    auto *dialog = new CustomDialog(title, content, {ok});
    auto *overlay = new DialogOverlay(dialog, true);
    // The guard turns null when the overlay is destroyed, so the click handler cannot call close()
    // on a dead object.
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(host);
}

// With the question turned off this finishes with true without suspending. Otherwise host and
// files are used only before the co_await, so the list behind the reference need not outlive the
// first suspension; keep any new use of it above that point.
QCoro::Task<bool> CompareDialogs::confirmDelete(QWidget *host, bool leftSide,
                                                const QStringList &files) {
    SettingsController *settings = SettingsController::instance();
    if (!settings->state().confirmDeleteFilesCompare)
        co_return true;
    const AppLocalizations &l10n = AppLocalizations::of();
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new QLabel(leftSide ? l10n.deleteTheFilesOnLeftSide() : l10n.deleteTheFilesOnRightSide()));
    layout->addSpacing(10);
    // What goes: the first few files by name, then how many more.
    constexpr int kShown = 5;
    // Six files are all named, since a line saying "1 more" would take the room of the sixth name.
    // Seven give five names and a remainder of two, so the remainder is never one.
    const int shown = files.size() > kShown + 1 ? kShown : int(files.size());
    auto *names = new QLabel;
    names->setObjectName(QStringLiteral("compareDeletedNames"));
    // File names are shown literally; without this a name that looks like markup could be rendered
    // as rich text.
    names->setTextFormat(Qt::PlainText);
    QStringList lines;
    // Cutting in the middle keeps both the remote at the start and the file name at the end in
    // sight.
    for (int i = 0; i < shown; ++i)
        lines.append(names->fontMetrics().elidedText(QStringLiteral("\u2022 ") + files.at(i),
                                                     Qt::ElideMiddle, 540));
    if (shown < files.size())
        lines.append(l10n.andNMore(files.size() - shown));
    names->setText(lines.join(QLatin1Char('\n')));
    layout->addWidget(names);
    layout->addSpacing(10);
    layout->addWidget(dontShowAgainBox(
        true, [settings](bool on) { settings->updateConfirmDeleteFilesCompare(on); }));
    layout->addSpacing(5);
    auto *cancel = new CustomFilledButton(l10n.cancel());
    auto *proceed = new CustomFilledButton(l10n.continueMsg());
    auto *dialog = new CustomDialog(l10n.warning(), content, {cancel, proceed});
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(cancel, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close(false);
    });
    QObject::connect(proceed, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close(true);
    });
    overlay->open(host);
    const QVariant result = co_await overlay->finished();
    // An invalid result counts as a refusal, so the delete goes ahead only on a value that
    // converts to true.
    co_return result.isValid() && result.toBool();
}

// The close button only calls onClose; it does not close the overlay, which stays until the holder
// of the returned pointer closes it. onClose must hold a function, since calling an empty
// std::function throws.
DialogOverlay *CompareDialogs::openDeleteProgress(QWidget *host, std::function<void()> onClose) {
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("compareDeleteProgress"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(28, 25, 28, 25);
    row->addWidget(new CircularProgressIndicator(34));
    row->addSpacing(20);
    auto *text = new QLabel(AppLocalizations::of().deletingItem() + QStringLiteral("..."));
    // showDeleteStopping finds this label and the button below by their object names. Renaming one
    // here alone would make that method silently skip it.
    text->setObjectName(QStringLiteral("compareDeleteProgressText"));
    row->addWidget(text);
    row->addStretch();
    auto *close = new QToolButton;
    close->setObjectName(QStringLiteral("compareDeleteStop"));
    close->setIconSize(QSize(20, 20));
    ThemedIcon::follow(close, QStringLiteral("close"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    close->setFixedSize(25, 25);
    close->setAutoRaise(true);
    row->addWidget(close);
    auto *dialog = new CustomDialog(QString(), content, {}, 0);
    auto *overlay = new DialogOverlay(dialog, false);
    QObject::connect(close, &QToolButton::clicked, overlay, [onClose] { onClose(); });
    overlay->open(host);
    return overlay;
}

// The progress pointer must not be null, but a child that is not found is passed over. Disabling
// the button keeps a second click from calling onClose again.
void CompareDialogs::showDeleteStopping(DialogOverlay *progress) {
    if (auto *text = progress->findChild<QLabel *>(QStringLiteral("compareDeleteProgressText")))
        text->setText(AppLocalizations::of().compareDeleteStopping() + QStringLiteral("..."));
    if (auto *close = progress->findChild<QToolButton *>(QStringLiteral("compareDeleteStop")))
        close->setEnabled(false);
}

// Not tied to any preference, so a stopped delete is reported each time this is called.
void CompareDialogs::showDeletesStopped(QWidget *host, const StoppedDeletes &stopped) {
    const AppLocalizations &l10n = AppLocalizations::of();
    auto *message =
        new QLabel(l10n.compareDeletesStopped(stopped.deleted, stopped.total, stopped.left()));
    message->setObjectName(QStringLiteral("compareDeletesStoppedText"));
    message->setWordWrap(true);
    // The wrapped text grows downwards instead of past this width.
    message->setMaximumWidth(460);
    auto *ok = new CustomFilledButton(l10n.ok());
    auto *dialog = new CustomDialog(l10n.deletingItem(), message, {ok});
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QAbstractButton::clicked, overlay, [guard] {
        if (guard)
            guard->close(true);
    });
    overlay->open(host);
}
