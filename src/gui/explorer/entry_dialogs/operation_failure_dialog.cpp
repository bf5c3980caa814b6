/*
 * Turns failed file operations into one dialog that grows. install() connects the failure signal
 * to show(), which asks describe() for the text and either appends it to the open dialog or builds
 * a new one on the dialog host. The open overlay and its text box are remembered in two
 * function-local statics, both set once the overlay is open. They are QPointers, so they become
 * null when Qt destroys the widgets, and the next failure then starts a new dialog.
 */
#include "gui/explorer/entry_dialogs/operation_failure_dialog.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"

#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QPointer<DialogOverlay> &openFailureDialog() {
    static QPointer<DialogOverlay> dialog;
    return dialog;
}

QPointer<QPlainTextEdit> &openFailureText() {
    static QPointer<QPlainTextEdit> text;
    return text;
}

} // namespace

QString OperationFailureDialog::describe(const FileOperationFailure &failure) {
    const QString names = failure.names.join(QStringLiteral(", "));
    QString head = names;
    // With names "a.txt, b.txt" and target "r:docs", a copy gives "a.txt, b.txt → r:docs" and a
    // delete gives "r:docs/a.txt, b.txt". A target that already ends in ":" or "/" gets no extra
    // slash.
    if (!failure.target.isEmpty()) {
        // A transfer names where the entries went; other work names where the entries are.
        const bool transfer =
            failure.kind == JobGroupType::copy || failure.kind == JobGroupType::move ||
            failure.kind == JobGroupType::upload || failure.kind == JobGroupType::download;
        if (head.isEmpty())
            head = failure.target;
        else if (transfer)
            head += QStringLiteral(" \u2192 ") + failure.target;
        else if (failure.target.endsWith(QLatin1Char(':')) ||
                 failure.target.endsWith(QLatin1Char('/')))
            head = failure.target + head;
        else
            head = failure.target + QLatin1Char('/') + head;
    }
    QString text = head.isEmpty() ? failure.error : head + QLatin1Char('\n') + failure.error;
    if (!failure.leftovers.isEmpty())
        text += QLatin1Char('\n') + failure.leftovers;
    return text;
}

DialogOverlay *OperationFailureDialog::current() {
    return openFailureDialog();
}

DialogOverlay *OperationFailureDialog::show(const FileOperationFailure &failure) {
    const QString text = describe(failure);
    if (openFailureDialog() && openFailureText()) {
        // appendPlainText starts a new paragraph by itself, so the leading newline leaves one
        // blank line between two failures.
        openFailureText()->appendPlainText(QStringLiteral("\n") + text);
        return openFailureDialog();
    }
    QWidget *host = DialogHost::host();
    // Without a host nothing is shown, and callers get null.
    if (!host)
        return nullptr;
    const AppLocalizations texts = AppLocalizations::of();
    auto *details = new QPlainTextEdit;
    details->setObjectName(QStringLiteral("operationFailureText"));
    details->setReadOnly(true);
    details->setPlainText(text);
    details->setFixedSize(540, 170);
    auto *ok = new CustomFilledButton(texts.ok());
    ok->setObjectName(QStringLiteral("okButton"));
    auto *dialog = new CustomDialog(texts.operationFail(JobGroupTypes::displayText(failure.kind)),
                                    details, {ok});
    dialog->setObjectName(QStringLiteral("operationFailureDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    // With the overlay as context, the connection ends when the overlay is destroyed.
    QObject::connect(ok, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(); });
    overlay->open(host);
    openFailureDialog() = overlay;
    openFailureText() = details;
    return overlay;
}

void OperationFailureDialog::install() {
    static bool installed = false;
    // A second connection would add every failure to the dialog twice.
    if (installed)
        return;
    installed = true;
    QObject::connect(FileOperationFailures::instance(), &FileOperationFailures::failed,
                     FileOperationFailures::instance(),
                     [](const FileOperationFailure &failure) { show(failure); });
}
