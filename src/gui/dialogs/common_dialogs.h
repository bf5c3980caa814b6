#pragma once

#include "gui/dialogs/styled_text_span.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class DialogOverlay;
class QWidget;

// One button of a choice dialog. The action decides whether and how the dialog closes: the
// form with the dialog closes it with closeWith(), the plain form leaves it open.
struct ButtonAction {
    ButtonAction(QString label, std::function<void(DialogOverlay &dialog)> action);
    ButtonAction(QString label, std::function<void()> action);
    // A button that closes the dialog with the given answer.
    static ButtonAction closeWith(QString label, bool result);
    // A button that closes the dialog without an answer (which reads as false).
    static ButtonAction closeWithoutValue(QString label);

    QString label;
    std::function<void(DialogOverlay &dialog)> action;
    // Closes the dialog without going ahead ("Cancel", "Close"): such buttons stand first in
    // the row, whatever order the caller lists them in, so every choice reads the same way.
    bool dismissive = false;
};

// Over the main page, not closed by a click outside. Gives the answer the dialog was closed
// with, false when it closed without one.
QCoro::Task<bool> showChoiceDialog(const QString &title, const QString &message,
                                   const QList<ButtonAction> &actions);
// The same over context's window (the main page when context is null).
QCoro::Task<bool> showChoiceDialogOver(QWidget *context, QString title, QString message,
                                       QList<ButtonAction> actions);

// Below a question that stops jobs: the files of `jobIds` a stop would cut with no earlier version
// kept aside, named (the first ten); empty when there are none.
QString filesAStopWouldCutText(const QList<qint64> &jobIds);

// The one question asked before running jobs are stopped, over context's window: the buttons say
// what they do, the one that keeps the jobs running first and focused, so that a hasty key stops
// nothing. stopLabel names what the stop does when it does more ("Stop and close"); empty reads
// "Stop the job". True when the user chose to stop. Files of `jobIds` that a stop would cut with
// no earlier version kept aside are named below the message.
QCoro::Task<bool> askToStopJobs(QWidget *context, QString message, QString stopLabel = QString(),
                                QList<qint64> jobIds = {});

// Over the main page, with one "OK" button; does not wait.
void showMessageDialog(const QString &title, const QString &message);

// Over context's window (the dialog host when null); a click outside closes it. The button runs
// onPressed, when given, before the dialog closes. Does not wait.
void showAlertDialog(QWidget *context, const QString &title, const QString &message,
                     const QString &buttonLabel, std::function<void()> onPressed = {});

// A busy indicator over the main page that the user cannot close. hideLoadingDialog() closes
// the latest loading dialog still open, and never any other dialog.
void showLoadingDialog();
void hideLoadingDialog();

// The network-error dialog, when the user's setting allows it and none is open yet; further
// requests while one is open are dropped. An empty title reads "Network Error".
void showNetworkErrorDialog(QWidget *context, const QString &message,
                            const QString &title = QString());
bool isNetworkErrorDialogOpen();

// The file-handle-limit dialog over the main page; nothing before the main page exists or while
// one is open. Completes when the dialog has closed.
QCoro::Task<> showTooManyOpenFilesDialog();
bool isTooManyOpenFilesDialogOpen();
// Where the dialog's setup guide lives.
QUrl fileHandleLimitGuideUrl();

// The "coming soon" notice over the main page.
void showFeatureComingSoonDialog(QWidget *context = nullptr);

// A "Notice" with text in colours of its own; a click outside closes it.
void showRichTextDialog(QWidget *context, const QList<StyledTextSpan> &spans);

// Routes the core's requests for the network-error and file-handle-limit dialogs to the dialogs
// above. Safe to call more than once.
void connectCommonDialogRequests();

// How links are opened; tests replace it. Returns whether the system could open the address.
void setUrlLauncher(std::function<bool(const QUrl &)> launcher);
// Opens an address with the launcher above.
bool launchUrl(const QUrl &url);
