/*
 * Asks about name clashes one dialog at a time and gathers the replies into one Answer. The
 * coroutine ask opens a question, suspends until its overlay finishes and reads the reply as a
 * string, so the strings sent by open and those compared in ask must stay in step. A reply with
 * the "-all" suffix is remembered and settles the remaining clashes without further dialogs.
 * Replaced names are not recorded: unless the answer is cancelled, a clash missing from `skipped`
 * is to be replaced.
 */
#include "gui/explorer/clipboard/overwrite_question.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/button_labels.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

DialogOverlay *OverwriteQuestion::open(QWidget *context, const FileItemPtr &clash,
                                       const QString &targetName, int remaining) {
    const AppLocalizations texts = AppLocalizations::of();
    auto *body = new QWidget;
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto *message = new QLabel(clash->IsDir ? texts.folderExistsMerge(clash->Name, targetName)
                                            : texts.fileExistsReplace(clash->Name, targetName));
    message->setObjectName(QStringLiteral("overwriteMessage"));
    message->setWordWrap(true);
    message->setMinimumWidth(420);
    message->setMaximumWidth(560);
    QFont font = message->font();
    font.setPixelSize(14);
    message->setFont(font);
    layout->addWidget(message);
    QCheckBox *all = nullptr;
    // `remaining` counts the clashes after this one. The last question, or a single one, gets no
    // box, so `all` stays null and the reply has no suffix.
    if (remaining > 0) {
        all = new QCheckBox(literalLabel(texts.applyToAll()));
        all->setObjectName(QStringLiteral("applyToAllBox"));
        // As wide as its text: a click on the blank beside it does nothing.
        layout->addWidget(all, 0, Qt::AlignLeft);
    }

    auto *cancel = new QPushButton(literalLabel(texts.cancel()));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setProperty("textButton", true);
    cancel->setCursor(Qt::PointingHandCursor);
    auto *skip = new CustomFilledButton(texts.skip());
    skip->setObjectName(QStringLiteral("skipButton"));
    auto *replace = new CustomFilledButton(texts.replace());
    replace->setObjectName(QStringLiteral("replaceButton"));
    auto *dialog = new CustomDialog(texts.entryExistsTitle(), body, {cancel, skip, replace});
    dialog->setObjectName(QStringLiteral("overwriteQuestion"));
    auto *overlay = new DialogOverlay(dialog, true);
    // Cancel does not go through here: it ends the whole run, so a ticked box makes no difference
    // to it.
    auto answer = [overlay, all](const QString &choice) {
        overlay->close(all && all->isChecked() ? choice + QStringLiteral("-all") : choice);
    };
    QObject::connect(replace, &QAbstractButton::clicked, overlay,
                     [answer] { answer(QStringLiteral("replace")); });
    QObject::connect(skip, &QAbstractButton::clicked, overlay,
                     [answer] { answer(QStringLiteral("skip")); });
    QObject::connect(cancel, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(QStringLiteral("cancel")); });
    overlay->open(DialogHost::hostFor(context));
    return overlay;
}

QCoro::Task<OverwriteQuestion::Answer>
OverwriteQuestion::ask(QPointer<QWidget> context, QList<FileItemPtr> clashes, QString targetName) {
    Answer answer;
    // Empty until a reply came with the suffix; from then on it holds "replace" or "skip" and no
    // more dialogs open.
    QString forAll;
    for (int i = 0; i < clashes.size(); ++i) {
        const FileItemPtr &clash = clashes.at(i);
        QString choice = forAll;
        if (choice.isEmpty()) {
            // With three clashes the questions get 2, 1 and 0 remaining.
            DialogOverlay *overlay = open(context, clash, targetName, int(clashes.size()) - i - 1);
            DialogOverlay::Awaiter closed = overlay->finished();
            const QVariant result = co_await closed;
            choice = result.toString();
            if (choice.endsWith(QLatin1String("-all"))) {
                // Drops the four characters of "-all", so "skip-all" becomes "skip" and the
                // comparisons below need only the plain words.
                choice.chop(4);
                forAll = choice;
            }
        }
        if (choice == QLatin1String("skip")) {
            answer.skipped.insert(clash->Name);
        } else if (choice != QLatin1String("replace")) {
            // Cancel, Escape or a click beside the question: nothing is transferred.
            answer.cancelled = true;
            // Names skipped before the cancel are still in the answer, so a caller has to look at
            // `cancelled` before `skipped`.
            co_return answer;
        }
    }
    co_return answer;
}
