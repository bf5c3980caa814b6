/*
 * Turns the outcome of an update check into one localized text and shows it in an alert dialog.
 */
#include "gui/shell/update_check_dialog.h"

#include "core/l10n/app_localizations.h"
#include "gui/dialogs/common_dialogs.h"

QString UpdateCheckDialog::messageFor(const UpdateCheckResult &result) {
    const auto texts = AppLocalizations::of();
    switch (result.kind) {
    case UpdateCheckResult::Kind::notConfigured:
        return texts.noUpdateFeedConfigured();
    case UpdateCheckResult::Kind::upToDate:
        return texts.upToDate(result.currentVersion);
    case UpdateCheckResult::Kind::available: {
        QString text = texts.updateAvailable(result.latestVersion, result.currentVersion);
        // Notes follow the sentence after a blank line; empty notes add nothing, so no gap trails
        // the text.
        if (!result.notes.isEmpty())
            text += QStringLiteral("\n\n") + result.notes;
        return text;
    }
    case UpdateCheckResult::Kind::failed:
        return texts.updateCheckFailed(result.error);
    }
    // Each listed kind returns above, so only a value outside the enumerators gets here, and its
    // text is empty.
    return {};
}

void UpdateCheckDialog::show(QWidget *context, const UpdateCheckResult &result) {
    const auto texts = AppLocalizations::of();
    showAlertDialog(context, texts.checkForUpdates(), messageFor(result), texts.ok());
}
