/*
 * Builds the program's message, choice, progress and error dialogs. Each one puts its content into
 * a DialogOverlay, ties the buttons to that overlay and opens it over a widget found through
 * DialogHost. Choice dialogs and the file limit dialog are coroutines that resume when the overlay
 * finishes; the others return at once. State shared across calls is a flag for each of two error
 * dialogs, the stack of loading overlays and the replaceable URL launcher.
 * connectCommonDialogRequests ties the two error dialogs to signals of AppContext, so code without
 * a window can ask for them.
 */
#include "gui/dialogs/common_dialogs.h"

#include "core/base/app_log.h"
#include "core/jobs/job_status_notifier.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/settings/settings_controller.h"
#include "gui/dialogs/choice_dialog_frame.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The maker's web site, home of the setup guides.
const char *const kMakerSiteUrl = "https://www.orvatek.com";

// While one of these flags is set, a further request for that dialog is dropped.
bool g_networkErrorDialogOpen = false;
bool g_tooManyOpenFilesDialogOpen = false;

// A stack with the newest overlay last. An entry turns null when its overlay is deleted, so check
// it before use.
QList<QPointer<DialogOverlay>> &loadingDialogs() {
    static QList<QPointer<DialogOverlay>> dialogs;
    return dialogs;
}

// Returns a reference to one shared function, so setUrlLauncher can swap it for later callers.
// Until then it opens the desktop's handler.
std::function<bool(const QUrl &)> &urlLauncher() {
    static std::function<bool(const QUrl &)> launcher = [](const QUrl &url) {
        return QDesktopServices::openUrl(url);
    };
    return launcher;
}

QPushButton *makeTextButton(const QString &label) {
    auto *button = new QPushButton(label);
    button->setObjectName(QStringLiteral("textButton"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QLabel *makeMessageLabel(const QString &text) {
    auto *label = new QLabel(text);
    // Messages may carry server or feed text: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setMinimumWidth(320);
    label->setMaximumWidth(520);
    return label;
}

// Opens the frame over the host; with no window to show it on, it counts as closed at once.
DialogOverlay *
openOverlay(QWidget *content, QWidget *host, bool dismissible,
            DialogOverlay::Placement placement = DialogOverlay::Placement::centered) {
    auto *overlay = new DialogOverlay(content, dismissible, placement);
    overlay->open(host);
    return overlay;
}

} // namespace

ButtonAction::ButtonAction(QString label, std::function<void(DialogOverlay &)> action)
    : label(std::move(label))
    , action(std::move(action)) {}

// Adapts an action that takes no dialog. The overlay is ignored, so pressing such a button does
// not by itself close the dialog.
ButtonAction::ButtonAction(QString label, std::function<void()> action)
    : label(std::move(label))
    , action([action = std::move(action)](DialogOverlay &) {
        // The wrapper itself is never empty, so showChoiceDialogOver's own test can't catch an
        // empty inner action; it has to be tested here.
        if (action)
            action();
    }) {}

// A button that answers false counts as dismissive, which makes showChoiceDialogOver place it
// before the ones that answer true.
ButtonAction ButtonAction::closeWith(QString label, bool result) {
    ButtonAction button(std::move(label),
                        [result](DialogOverlay &dialog) { dialog.close(result); });
    button.dismissive = !result;
    return button;
}

// For buttons where no answer is needed, such as a lone OK. It is marked dismissive, so beside
// other actions it goes to the left group.
ButtonAction ButtonAction::closeWithoutValue(QString label) {
    ButtonAction button(std::move(label), [](DialogOverlay &dialog) { dialog.close(); });
    button.dismissive = true;
    return button;
}

QCoro::Task<bool> showChoiceDialog(const QString &title, const QString &message,
                                   const QList<ButtonAction> &actions) {
    // The reference parameters are used only up to this call, which takes its own copies. The
    // caller's strings and list may be gone once the coroutine is suspended, so don't read them
    // after the co_await.
    auto task = showChoiceDialogOver(nullptr, title, message, actions);
    const bool chosen = co_await std::move(task);
    co_return chosen;
}

QCoro::Task<bool> showChoiceDialogOver(QWidget *context, QString title, QString message,
                                       QList<ButtonAction> actions) {
    // Moves the dismissive actions to the left and keeps the given order within both groups: Yes,
    // Cancel, No with only Yes affirmative becomes Cancel, No, Yes.
    std::stable_partition(actions.begin(), actions.end(),
                          [](const ButtonAction &action) { return action.dismissive; });
    QList<QWidget *> buttons;
    QList<CustomFilledButton *> filled;
    // Built after the sorting, so index i means the same action in all three lists; the
    // connections below rely on that.
    for (int i = 0; i < actions.size(); ++i) {
        auto *button = new CustomFilledButton(actions.at(i).label);
        buttons.append(button);
        filled.append(button);
    }
    auto *frame = new ChoiceDialogFrame(title, message, buttons);
    auto *overlay = new DialogOverlay(frame, false);
    for (int i = 0; i < actions.size(); ++i) {
        // Copied into the handler, so a click doesn't depend on the list held by this coroutine.
        auto action = actions.at(i).action;
        QPointer<DialogOverlay> guard(overlay);
        // A click that arrives after the overlay has finished or gone is ignored, so an action
        // can't run on a dialog that already has its result.
        QObject::connect(filled.at(i), &QAbstractButton::clicked, overlay, [guard, action] {
            if (guard && !guard->isFinished() && action)
                action(*guard);
        });
    }
    overlay->open(DialogHost::hostFor(context));
    const QVariant result = co_await overlay->finished();
    // A dialog that ended without a value counts as false, so callers can treat true as an
    // explicit yes.
    co_return result.isValid() && result.toBool();
}

// Gives the warning about files that stopping these jobs would cut, or an empty string when there
// is no notifier or no such file. askToStopJobs then leaves its message as it is.
QString filesAStopWouldCutText(const QList<qint64> &jobIds) {
    JobStatusNotifier *monitor = JobStatusNotifier::instance();
    const QStringList cut = monitor ? monitor->filesAStopWouldCut(jobIds) : QStringList();
    if (cut.isEmpty())
        return {};
    const AppLocalizations texts = AppLocalizations::of();
    constexpr qsizetype kNamed = 10;
    // Names at most ten files and counts the rest: 13 files give ten names and "3 more", while
    // exactly ten give the names alone.
    QStringList named = cut.mid(0, kNamed);
    if (cut.size() > kNamed)
        named.append(texts.andNMore(int(cut.size() - kNamed)));
    return texts.stopCutsFilesWrittenOver(named.join(QStringLiteral(", ")));
}

// Gives true only when the stop button was chosen; closing without a value keeps the jobs running.
// An empty stopLabel falls back to the standard text.
QCoro::Task<bool> askToStopJobs(QWidget *context, QString message, QString stopLabel,
                                QList<qint64> jobIds) {
    const AppLocalizations texts = AppLocalizations::of();
    if (const QString cut = filesAStopWouldCutText(jobIds); !cut.isEmpty())
        message += QStringLiteral("\n\n") + cut;
    QList<ButtonAction> buttons{
        ButtonAction::closeWith(texts.keepJobRunning(), false),
        ButtonAction::closeWith(stopLabel.isEmpty() ? texts.stopTheJob() : stopLabel, true)};
    auto ask = showChoiceDialogOver(context, texts.warning(), message, buttons);
    const bool stop = co_await std::move(ask);
    co_return stop;
}

void showMessageDialog(const QString &title, const QString &message) {
    // Dropping the task doesn't end the dialog: a QCoro task starts running when called and
    // carries on after its task object is destroyed.
    auto task = showChoiceDialog(title, message,
                                 {ButtonAction::closeWithoutValue(AppLocalizations::of().ok())});
    Q_UNUSED(task);
}

// Shows a one-button alert and returns without waiting. onPressed runs only for the button, not
// when the alert is dismissed some other way.
void showAlertDialog(QWidget *context, const QString &title, const QString &message,
                     const QString &buttonLabel, std::function<void()> onPressed) {
    auto *button = makeTextButton(buttonLabel);
    auto *dialog = new CustomDialog(title, makeMessageLabel(message), {button});
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(button, &QPushButton::clicked, overlay, [guard, onPressed] {
        if (onPressed)
            onPressed();
        // Tested after onPressed because that callback may have led to the overlay being deleted.
        if (guard)
            guard->close();
    });
    overlay->open(DialogHost::hostFor(context));
}

// Every call opens another overlay, so each needs its own hideLoadingDialog call.
void showLoadingDialog() {
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("loadingDialog"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(new CircularProgressIndicator(40), 0, Qt::AlignCenter);
    box->setAttribute(Qt::WA_StyledBackground, true);
    const ColorScheme &c = Theme::instance()->colors();
    box->setStyleSheet(QStringLiteral("#loadingDialog { background: %1; border-radius: 12px; }")
                           .arg(c.surface.name()));
    DialogOverlay *overlay = openOverlay(box, DialogHost::host(), false);
    // Without a host the overlay has already finished, and there is nothing to hide later.
    if (!overlay->isFinished())
        loadingDialogs().append(overlay);
}

// Closes one overlay, the newest that is still open. Deleted or finished entries above it are
// discarded on the way: with A open and B already gone, B is dropped and A closes. With nothing
// open it does nothing.
void hideLoadingDialog() {
    auto &dialogs = loadingDialogs();
    while (!dialogs.isEmpty()) {
        QPointer<DialogOverlay> last = dialogs.takeLast();
        if (last && !last->isFinished()) {
            last->close();
            return;
        }
    }
}

// Does nothing when the user switched these messages off, when one is already open or when there
// is no host. An empty title becomes "Network Error".
void showNetworkErrorDialog(QWidget *context, const QString &message, const QString &title) {
    if (!SettingsController::instance()->state().showNetworkErrorDialog || g_networkErrorDialogOpen)
        return;
    QWidget *host = DialogHost::hostFor(context);
    // Leaves before any widget is built or the flag is set; a flag set without a dialog would
    // block later ones.
    if (!host)
        return;
    const AppLocalizations texts = AppLocalizations::of();

    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(makeMessageLabel(message));
    auto *dontShow = new QCheckBox(texts.dontShowMsgAgain());
    dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    layout->addWidget(dontShow);

    auto *ok = new QPushButton(texts.ok());
    ok->setObjectName(QStringLiteral("raisedButton"));
    ok->setCursor(Qt::PointingHandCursor);
    ok->setDefault(true);
    auto *dialog =
        new CustomDialog(title.isEmpty() ? QStringLiteral("Network Error") : title, content, {ok});
    dialog->setObjectName(QStringLiteral("networkErrorDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard, dontShow] {
        // The box counts only when OK is pressed; dismissing the dialog otherwise leaves the
        // setting unchanged.
        if (dontShow->isChecked())
            SettingsController::instance()->updateShowNetworkErrorDialog(false);
        if (guard)
            guard->close();
    });
    // Set before opening, so a request that comes in meanwhile is dropped. Both signals reset it,
    // because an overlay destroyed without being closed would otherwise leave it set and silence
    // later errors.
    g_networkErrorDialogOpen = true;
    QObject::connect(overlay, &DialogOverlay::closed, [] { g_networkErrorDialogOpen = false; });
    QObject::connect(overlay, &QObject::destroyed, [] { g_networkErrorDialogOpen = false; });
    overlay->open(host);
}

bool isNetworkErrorDialogOpen() {
    return g_networkErrorDialogOpen;
}

QUrl fileHandleLimitGuideUrl() {
    return QUrl(QString::fromLatin1(kMakerSiteUrl) +
                QStringLiteral("/support/howto/FAQ/increase-file-handle-limit-on-linux/"));
}

// Opens only over the main page, and finishes at once when there is none or the dialog is already
// showing. Otherwise the task completes when the overlay has finished.
QCoro::Task<> showTooManyOpenFilesDialog() {
    QWidget *page = DialogHost::mainPage();
    if (!page || g_tooManyOpenFilesDialogOpen)
        co_return;
    const ColorScheme &c = Theme::instance()->colors();

    auto *title = new QWidget;
    auto *titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(10);
    auto *sign = new QLabel;
    sign->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("warning")), QColor(), 30,
                                       page->devicePixelRatioF()));
    titleRow->addWidget(sign);
    QLabel *heading = CustomDialog::makeTitleLabel(QStringLiteral("Too many open files"));
    QFont headingFont = heading->font();
    headingFont.setWeight(QFont::Bold);
    heading->setFont(headingFont);
    titleRow->addWidget(heading, 1);

    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    auto *text = new QLabel(
        QStringLiteral("Nimbara couldn't continue because your system's file handle limit was "
                       "reached.\n\nYou can fix this by increasing the Linux file handle limit "
                       "(ulimit -n).\n"));
    text->setWordWrap(true);
    QFont textFont = text->font();
    textFont.setPixelSize(15);
    textFont.setWeight(QFont::Normal);
    text->setFont(textFont);
    text->setObjectName(QStringLiteral("fileLimitText"));
    bodyLayout->addWidget(text);
    auto *link = new QLabel(QStringLiteral("🔧 View Setup Guide"));
    link->setObjectName(QStringLiteral("setupGuideLink"));
    QFont linkFont = textFont;
    linkFont.setWeight(QFont::Bold);
    link->setFont(linkFont);
    link->setCursor(Qt::PointingHandCursor);
    link->setStyleSheet(QStringLiteral("color: %1;").arg(c.isDark() ? "#64B5F6" : "#1E88E5"));
    bodyLayout->addWidget(link, 0, Qt::AlignLeft);

    auto *scroll = new QScrollArea;
    scroll->setWidget(body);
    // Lets the body follow the scroll area's width, so the text wraps and only overflow in height
    // needs scrolling.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setMinimumSize(440, 150);

    auto *ok = makeTextButton(QStringLiteral("OK"));
    auto *dialog = new CustomDialog(title, scroll, {ok});
    dialog->setObjectName(QStringLiteral("tooManyOpenFilesDialog"));
    // Not dismissible, unlike the network error dialog, so the OK button is the way out built
    // here.
    auto *overlay = new DialogOverlay(dialog, false);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });

    // A press on the link label opens the guide.
    class LinkFilter : public QObject {
    public:
        using QObject::QObject;
        // A QLabel with plain text has no click signal, so the mouse release is caught here
        // instead.
        bool eventFilter(QObject *watched, QEvent *event) override {
            if (event->type() == QEvent::MouseButtonRelease) {
                const QUrl url = fileHandleLimitGuideUrl();
                // Calls the launcher directly rather than through launchUrl, so a failure is shown
                // to the user as a toast instead of going to the log.
                if (!urlLauncher()(url)) {
                    Toast::show(static_cast<QWidget *>(watched),
                                QStringLiteral("Could not launch ") + url.toString());
                }
                // Ends the handling here, so the label doesn't also process the release.
                return true;
            }
            return QObject::eventFilter(watched, event);
        }
    };
    // The link label owns the filter, so both are deleted together.
    link->installEventFilter(new LinkFilter(link));

    g_tooManyOpenFilesDialogOpen = true;
    QObject::connect(overlay, &DialogOverlay::closed, [] { g_tooManyOpenFilesDialogOpen = false; });
    QObject::connect(overlay, &QObject::destroyed, [] { g_tooManyOpenFilesDialogOpen = false; });
    overlay->open(page);
    // Everything above runs before this first suspension; the color reference and the raw widget
    // pointers aren't used after it.
    co_await overlay->finished();
}

bool isTooManyOpenFilesDialogOpen() {
    return g_tooManyOpenFilesDialogOpen;
}

// Returns at once; as in showMessageDialog, the dialog outlives the dropped task.
void showFeatureComingSoonDialog(QWidget *context) {
    const AppLocalizations texts = AppLocalizations::of();
    auto task =
        showChoiceDialogOver(context, texts.featureComing(), texts.featureComingDescription(),
                             {ButtonAction::closeWithoutValue(texts.ok())});
    Q_UNUSED(task);
}

void showRichTextDialog(QWidget *context, const QList<StyledTextSpan> &spans) {
    const AppLocalizations texts = AppLocalizations::of();
    auto *label = new QLabel(styledTextSpansToHtml(spans));
    // The text is HTML built from the spans, so the format is set outright rather than guessed by
    // Qt, in contrast to the plain text of makeMessageLabel.
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setObjectName(QStringLiteral("richText"));
    auto *scroll = new QScrollArea;
    scroll->setWidget(label);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setMinimumWidth(480);
    // Short text gets its own height plus 8 pixels, long text is capped and scrolls: a hint of 200
    // gives 208, a hint of 500 gives 360.
    scroll->setMinimumHeight(qMin(360, label->sizeHint().height() + 8));

    auto *ok = makeTextButton(texts.ok());
    auto *dialog = new CustomDialog(texts.notice(), scroll, {ok});
    dialog->setObjectName(QStringLiteral("richTextDialog"));
    auto *overlay = new DialogOverlay(dialog, true);
    QPointer<DialogOverlay> guard(overlay);
    QObject::connect(ok, &QPushButton::clicked, overlay, [guard] {
        if (guard)
            guard->close();
    });
    overlay->open(DialogHost::hostFor(context));
}

// Further calls have no effect. Without the flag a second call would connect the signals twice,
// and each request would run its handler twice.
void connectCommonDialogRequests() {
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    AppContext *context = AppContext::instance();
    // These requests name no widget, so null leaves the choice of host to DialogHost.
    QObject::connect(context, &AppContext::networkErrorDialogRequested, context,
                     [](const QString &message) { showNetworkErrorDialog(nullptr, message); });
    QObject::connect(context, &AppContext::tooManyOpenFilesRequested, context, [] {
        auto task = showTooManyOpenFilesDialog();
        Q_UNUSED(task);
    });
}

// Replaces the launcher for launchUrl and for the setup guide link. It must hold a callable, since
// both call it untested and an empty std::function throws.
void setUrlLauncher(std::function<bool(const QUrl &)> launcher) {
    urlLauncher() = std::move(launcher);
}

bool launchUrl(const QUrl &url) {
    // An invalid URL never reaches the launcher; it is logged and reported as false, just like a
    // launch that failed.
    if (url.isValid() && urlLauncher()(url))
        return true;
    appLogError(QStringLiteral("Could not launch ") + url.toString());
    return false;
}
