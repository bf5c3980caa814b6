/*
 * Builds the dialogs for creating, renaming, deleting, measuring and linking entries, and starts
 * the matching FileOperation. Create, rename and delete return their open overlay at once and act
 * when it finishes, handing the operation to runOperation, which shows refusals as a toast. Size
 * and public link are coroutines: they show a waiting dialog, await the answer, close that dialog
 * and then open a result dialog or show a toast. The calling widget may vanish in the meantime, so
 * later steps hold it as a QPointer and toasts fall back to DialogHost::host().
 */
#include "gui/explorer/entry_dialogs/entry_dialogs.h"

#include "core/base/app_log.h"
#include "core/base/file_size_formatter.h"
#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

QWidget *hostOf(QWidget *context) {
    return DialogHost::hostFor(context);
}

QLabel *bodyLabel(const QString &text, int pixelSize = 14) {
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// The spinner line of a dialog that waits for an answer; callers may add to its end.
QHBoxLayout *loadingRow(QWidget *waiting, const QString &text) {
    auto *row = new QHBoxLayout(waiting);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new CircularProgressIndicator(24));
    row->addSpacing(16);
    row->addWidget(bodyLabel(text));
    // The stretch keeps spinner and text at the left and pushes whatever the caller adds, such as
    // a Cancel button, to the right end.
    row->addStretch(1);
    return row;
}

// The overlay is already open when this returns, and callers connect their buttons to it
// afterwards. `dismissible` is false for the waiting dialogs, which stay until the answer arrives
// or their own Cancel is clicked.
DialogOverlay *openDialog(QWidget *context, CustomDialog *dialog, bool dismissible) {
    auto *overlay = new DialogOverlay(dialog, dismissible);
    overlay->open(hostOf(context));
    return overlay;
}

// The dialog's text field: the first one takes the focus, Enter confirms.
QLineEdit *nameField(const QString &text, const QString &hint) {
    auto *field = new QLineEdit(text);
    field->setObjectName(QStringLiteral("entryNameField"));
    field->setPlaceholderText(hint);
    field->setMinimumWidth(360);
    QFont font = field->font();
    font.setPixelSize(15);
    field->setFont(font);
    return field;
}

// The list that shows `context`'s folder, for the spinner while a rename runs.
ExplorerListView *listOf(QWidget *context) {
    // Climbs from `context` through its parents to the nearest list or explorer view. A null
    // context skips the loop and gives null, as does a view whose file list is not an
    // ExplorerListView.
    for (QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *list = qobject_cast<ExplorerListView *>(w))
            return list;
        if (auto *view = qobject_cast<ExplorerView *>(w))
            return view->fileList() ? qobject_cast<ExplorerListView *>(view->fileList()->widget())
                                    : nullptr;
    }
    return nullptr;
}

// Starts an operation and tells the user what it refused; nothing waits for it.
QCoro::Task<> runOperation(QPointer<QWidget> context, QCoro::Task<FileOperationResult> operation,
                           std::function<void(const FileOperationResult &)> after = {}) {
    // The task was moved into this coroutine's own parameter, so it lives until the operation is
    // done although callers drop the task returned to them.
    const FileOperationResult result = co_await std::move(operation);
    if (result.anyRefused())
        Toast::show(context ? context.data() : DialogHost::host(), result.refusalText(), 5000);
    // Runs after a refusal too, so `after` has to look at the result itself.
    if (after)
        after(result);
}

// What a delete confirmation names: every entry up to a few, then how many more. Folders end
// in "/" so the user sees that their contents go too.
QString deletedNames(const QList<FileItemPtr> &entries) {
    constexpr int kShown = 5;
    // Six entries are all listed, since 6 is not above kShown + 1; seven give five names and "2
    // more". The tail therefore never stands for a single entry, whose name would take no more
    // room than the tail itself.
    const int shown = int(entries.size()) > kShown + 1 ? kShown : int(entries.size());
    QStringList lines;
    for (int i = 0; i < shown; ++i) {
        const FileItemPtr &entry = entries.at(i);
        lines.append(QStringLiteral("\u2022 ") + entry->Name +
                     (entry->IsDir ? QStringLiteral("/") : QString()));
    }
    if (shown < entries.size())
        lines.append(AppLocalizations::of().andNMore(entries.size() - shown));
    return lines.join(QLatin1Char('\n'));
}

} // namespace

DialogOverlay *EntryDialogs::onCreateDirectory(QWidget *context, FileItemPtr parent) {
    if (!parent)
        return nullptr;
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_create_directory"));
    const AppLocalizations texts = AppLocalizations::of();
    QLineEdit *field = nameField(QString(), texts.directoryNameHint());
    DialogOverlay *overlay = nullptr;
    auto *create = new CustomFilledButton(texts.create());
    create->setObjectName(QStringLiteral("createButton"));
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *dialog =
        new CustomDialog(texts.createDirectoryUnder(FileOperation::folderDisplayName(parent)),
                         field, {cancel, create});
    overlay = openDialog(context, dialog, true);
    QObject::connect(create, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(true); });
    // Enter gives the same result as the Create button, so both take one path through the callback
    // below.
    QObject::connect(field, &QLineEdit::returnPressed, overlay,
                     [overlay] { overlay->close(true); });
    QObject::connect(cancel, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(false); });
    field->setFocus();
    QPointer<QWidget> host(context);
    QPointer<QLineEdit> text(field);
    // The field dies with the overlay, so its text is read as soon as it closes.
    auto name = std::make_shared<QString>();
    // `name` carries the text from the closing field to the callback below, so it must be filled
    // before that callback reads it. Trimming turns "  docs " into "docs", and a name of blanks
    // only into an empty one, which creates nothing.
    QObject::connect(overlay, &DialogOverlay::closed, field,
                     [name, field] { *name = field->text().trimmed(); });
    // Cancel closes with false, and a result without a value converts to false too, so only Create
    // or Enter goes on.
    overlay->whenFinished([host, parent, name](const QVariant &result) {
        if (!result.toBool() || name->isEmpty())
            return;
        runOperation(host, FileOperation::createDirectory(AppContext::instance(), parent, *name));
    });
    return overlay;
}

DialogOverlay *EntryDialogs::onRename(QWidget *context, FileItemPtr entry) {
    if (!entry)
        return nullptr;
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_rename"));
    const AppLocalizations texts = AppLocalizations::of();
    QLineEdit *field = nameField(entry->Name, texts.newNameHint());
    field->selectAll();
    auto *rename = new CustomFilledButton(texts.rename());
    rename->setObjectName(QStringLiteral("renameButton"));
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *dialog = new CustomDialog(texts.renameEntryTitle(entry->Name), field, {cancel, rename});
    DialogOverlay *overlay = openDialog(context, dialog, true);
    QObject::connect(rename, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(true); });
    QObject::connect(field, &QLineEdit::returnPressed, overlay,
                     [overlay] { overlay->close(true); });
    QObject::connect(cancel, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(false); });
    field->setFocus();
    // Selected again once the field has the focus, so that the first key typed replaces the whole
    // old name.
    field->selectAll();
    auto name = std::make_shared<QString>();
    // As in onCreateDirectory, the trimmed text is saved while the field still exists, for the
    // callback that runs after the close.
    QObject::connect(overlay, &DialogOverlay::closed, field,
                     [name, field] { *name = field->text().trimmed(); });
    QPointer<QWidget> host(context);
    overlay->whenFinished([host, entry, name](const QVariant &result) {
        if (!result.toBool() || name->isEmpty())
            return;
        // Looked up only when the dialog finishes, from the guarded context: if that widget is
        // gone, listOf gives null and the rename runs without a spinner. The QPointer covers a
        // list destroyed while the rename is under way.
        QPointer<ExplorerListView> list(listOf(host));
        if (list)
            list->setLoading(true);
        // A refused or failed rename starts no job, so no reload would end the spinner.
        runOperation(host, FileOperation::renameFileItem(AppContext::instance(), entry, *name),
                     [list](const FileOperationResult &result) {
                         // A result with a job id of 0 or more and no refusal leaves the spinner
                         // on, for the reload after the job to end.
                         if (list && (result.anyRefused() || result.jobId < 0))
                             list->setLoading(false);
                     });
    });
    return overlay;
}

DialogOverlay *EntryDialogs::onDelete(QWidget *context, QList<FileItemPtr> entries) {
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_delete"));
    const AppLocalizations texts = AppLocalizations::of();
    const qint64 n = entries.size();
    auto *del = new CustomFilledButton(texts.delete_());
    del->setObjectName(QStringLiteral("deleteButton"));
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *body = new QWidget;
    auto *lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    lines->addWidget(bodyLabel(texts.confirmDeleteItems(n)));
    QLabel *names = bodyLabel(deletedNames(entries));
    names->setObjectName(QStringLiteral("deletedNames"));
    // File names are shown literally; with automatic format detection a name such as "<b>a</b>"
    // could be rendered as markup.
    names->setTextFormat(Qt::PlainText);
    lines->addWidget(names);
    auto *dialog = new CustomDialog(texts.deleteItems(n), body, {cancel, del});
    DialogOverlay *overlay = openDialog(context, dialog, true);
    QObject::connect(del, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(QStringLiteral("Delete")); });
    QObject::connect(cancel, &QAbstractButton::clicked, overlay,
                     [overlay] { overlay->close(QStringLiteral("Cancel")); });
    QPointer<QWidget> host(context);
    // `entries` is captured by value, so what gets deleted is the list named in the dialog, even
    // if the selection changes while it is open.
    overlay->whenFinished([host, entries](const QVariant &result) {
        appLogDebug(QStringLiteral("onDelete: value=") +
                    (result.isValid() ? result.toString() : QStringLiteral("null")));
        // Only the exact text sent by the delete button goes on. Cancel sends another one, and a
        // result without a value converts to an empty string.
        if (result.toString() != QLatin1String("Delete"))
            return;
        runOperation(host, FileOperation::deleteFileItems(AppContext::instance(), entries));
    });
    return overlay;
}

// `context` is used directly only up to the first co_await; after that the widget may be destroyed
// and only `host` may be used.
QCoro::Task<> EntryDialogs::onGetSize(QWidget *context, FileItemPtr entry) {
    if (!entry)
        co_return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_get_size"));
    const AppLocalizations texts = AppLocalizations::of();
    QPointer<QWidget> host(context);

    auto *waiting = new QWidget;
    QHBoxLayout *row = loadingRow(waiting, texts.loading());
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    row->addWidget(cancel);
    QPointer<DialogOverlay> wait =
        openDialog(context, new CustomDialog(texts.size(), waiting, {}), false);
    // Shared between the button's handler and this coroutine. Cancel closes the dialog but does
    // not stop the request: the coroutine still waits for the answer and then drops it.
    auto cancelled = std::make_shared<bool>(false);
    QObject::connect(cancel, &QAbstractButton::clicked, wait, [wait, cancelled] {
        *cancelled = true;
        wait->close();
    });

    std::optional<API::SizeResult> answer;
    QString error;
    // The lambda takes everything as parameters and captures nothing, because the closure is a
    // temporary that is gone before the coroutine resumes; captures would dangle. The out pointers
    // stay valid since they point into this frame, which waits for the task. An exception becomes
    // text, so the code that closes the waiting dialog is still reached.
    auto task = [](FileItemPtr entry, std::optional<API::SizeResult> *out,
                   QString *error) -> QCoro::Task<> {
        try {
            auto inner = FileOperation::getSize(entry);
            *out = co_await std::move(inner);
        } catch (const std::exception &e) {
            *error = QString::fromUtf8(e.what());
        }
    }(entry, &answer, &error);
    co_await std::move(task);

    // Tested before any toast or result dialog, so a cancelled request ends silently, whether it
    // succeeded or failed.
    if (*cancelled)
        co_return;
    if (wait)
        wait->close();
    QWidget *toastHost = host ? host.data() : DialogHost::host();
    // The error text comes first. An exception with an empty message falls through to the next
    // check, where the unset answer gives the general failure toast.
    if (!error.isEmpty()) {
        Toast::show(toastHost, texts.error() + QStringLiteral(": ") + error);
        co_return;
    }
    if (!answer) {
        Toast::show(toastHost, texts.failedToGetSize());
        co_return;
    }
    auto *body = new QWidget;
    auto *lines = new QVBoxLayout(body);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);
    // An entry with an empty path is shown as "/", so the line is never left blank.
    const QString path = entry->Path.isEmpty() ? QStringLiteral("/") : entry->Path;
    QLabel *pathLine = bodyLabel(texts.path() + QStringLiteral(": ") + path);
    pathLine->setObjectName(QStringLiteral("sizePath"));
    QLabel *countLine =
        bodyLabel(texts.fileCount() + QStringLiteral(": ") + QString::number(answer->count));
    countLine->setObjectName(QStringLiteral("sizeCount"));
    QLabel *totalLine = bodyLabel(texts.totalSize() + QStringLiteral(": ") +
                                  FileSizeFormatter::readableFileSize(answer->bytes));
    totalLine->setObjectName(QStringLiteral("sizeTotal"));
    lines->addWidget(pathLine);
    lines->addWidget(countLine);
    lines->addWidget(totalLine);
    auto *close = new CustomFilledButton(texts.close());
    close->setObjectName(QStringLiteral("closeButton"));
    // Opened on `host`, not `context`, because this runs after the wait. Unlike the waiting dialog
    // it can be dismissed.
    DialogOverlay *shown = openDialog(host, new CustomDialog(texts.size(), body, {close}), true);
    QObject::connect(close, &QAbstractButton::clicked, shown, [shown] { shown->close(); });
}

// Follows the same course as onGetSize, but the waiting dialog has no Cancel, so it stays until
// the answer or a failure comes back.
QCoro::Task<> EntryDialogs::onGetPublicLink(QWidget *context, FileItemPtr entry) {
    if (!entry)
        co_return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_get_public_link"));
    const AppLocalizations texts = AppLocalizations::of();
    QPointer<QWidget> host(context);

    auto *waiting = new QWidget;
    loadingRow(waiting, texts.loading());
    QPointer<DialogOverlay> wait =
        openDialog(context, new CustomDialog(texts.publicLink(), waiting, {}), false);

    std::optional<QString> link;
    auto task = [](FileItemPtr entry, std::optional<QString> *out) -> QCoro::Task<> {
        try {
            auto inner = FileOperation::getPublicLink(entry);
            *out = co_await std::move(inner);
        } catch (const std::exception &) {
            // The reason for a failure is not kept: an exception leaves no link, which ends in the
            // same toast as an empty link.
            out->reset();
        }
    }(entry, &link);
    co_await std::move(task);

    // Closed before the outcome is looked at, so neither the toast nor the result dialog appears
    // along with the spinner.
    if (wait)
        wait->close();
    QWidget *toastHost = host ? host.data() : DialogHost::host();
    if (!link || link->isEmpty()) {
        Toast::show(toastHost, texts.noPublicLinkAvailable());
        co_return;
    }
    auto *text = bodyLabel(*link, 16);
    text->setObjectName(QStringLiteral("publicLinkText"));
    // A label's text cannot be selected by default; this lets the user mark and copy part of the
    // link by hand.
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *copy = new CustomFilledButton(texts.copyToClipboard());
    copy->setObjectName(QStringLiteral("copyButton"));
    auto *close = new CustomFilledButton(texts.close());
    close->setObjectName(QStringLiteral("closeButton"));
    DialogOverlay *shown =
        openDialog(host, new CustomDialog(texts.publicLink(), text, {copy, close}), true);
    // The click handler needs its own copy, because `link` is gone once this coroutine ends, which
    // happens before a button can be clicked.
    const QString value = *link;
    // The toast goes to the calling widget or the general host, not to this dialog, which closes
    // right after.
    QObject::connect(copy, &QAbstractButton::clicked, shown, [shown, value, host] {
        QGuiApplication::clipboard()->setText(value);
        Toast::show(host ? host.data() : DialogHost::host(),
                    AppLocalizations::of().copiedToClipboard());
        shown->close();
    });
    QObject::connect(close, &QAbstractButton::clicked, shown, [shown] { shown->close(); });
}
