/*
 * Shows the saved mounts as a list of rows in an overlay and runs what the user asks of them:
 * mount, unmount, edit, open, delete, create and unmount all. Rows hold no logic here: their
 * signals carry a Mount to a coroutine, which waits for the runtime or another dialog, reports the
 * outcome through alert() and goes back to loadList(). loadList() is the one place that replaces
 * m_mounts and has the rows rebuilt from it. Since the dialog can be closed or deleted during a
 * wait, the coroutines hold a QPointer to it and test that before touching members again. m_closed
 * silences late alerts, and m_loadGeneration lets only the newest load fill the list.
 */
#include "gui/mounts/mount_manager_dlg.h"

#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_runtime.h"
#include "core/mounts/mount_status.h"
#include "core/rc/app_context.h"
#include "core/server/connection_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/mounts/mount_dialog.h"
#include "gui/mounts/mount_manager_row.h"
#include "gui/mounts/mount_progress_dialog.h"
#include "gui/mounts/mount_screens.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/themed_icon.h"

#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <exception>

namespace {

void logManagerEvent(const char *event) {
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(event));
}

// Rethrows the stored exception, as that is the only way to get at its type and text. The pointer
// must not be null, because std::rethrow_exception has undefined behaviour then; deleteRow() calls
// this only after testing it.
QString managerErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace

// Returns null, with nothing created, when no host window is found for the context. Otherwise the
// caller gets the dialog at once, while its list is still to be loaded from the event loop.
MountManagerDlg *MountManagerDlg::show(QWidget *context) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new MountManagerDlg;
    auto *layer = new DialogOverlay(dialog, true);
    // Dismissed by a click beside it as well: later results then open no alert over it.
    QObject::connect(layer, &DialogOverlay::closed, dialog, [dialog] { dialog->m_closed = true; });
    layer->open(host);
    return dialog;
}

MountManagerDlg::MountManagerDlg(QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("mountManagerDlg"));
    // Lets the dialog itself take keyboard focus, so that keyPressEvent() can see Escape even when
    // no child has the focus.
    setFocusPolicy(Qt::StrongFocus);

    m_title = CustomDialog::makeTitleLabel(QString());
    m_refreshButton = new CustomIconButton(
        false, [this] { refresh(); }, ThemedIcon::icon(QStringLiteral("refresh")));
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    setLocalizedToolTip(m_refreshButton, [] { return AppLocalizations::of().refresh(); });
    auto *closeIcon = new CustomIconButton(
        false, [this] { close(); }, ThemedIcon::icon(QStringLiteral("close")));
    closeIcon->setObjectName(QStringLiteral("closeIconButton"));
    setLocalizedToolTip(closeIcon, [] { return AppLocalizations::of().close(); });
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_title, 1);
    titleLayout->addWidget(m_refreshButton, 0, Qt::AlignTop);
    titleLayout->addWidget(closeIcon, 0, Qt::AlignTop);

    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new CircularProgressIndicator(36), 0, Qt::AlignCenter);
    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("noSavedMounts"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_rowsBox = new QWidget;
    m_rowsLayout = new QVBoxLayout(m_rowsBox);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(4);
    // The stretch stays the last item of the layout and pushes the rows to the top. rebuildRows()
    // counts on it by inserting at indexes from 0 upwards, which keeps it below them.
    m_rowsLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("mountRows"));
    scroll->setWidget(m_rowsBox);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    // The order of the pages matters: 0 is the spinner, 1 the empty-list label, 2 the rows.
    // loadList() and rebuildRows() select them by these numbers.
    m_stack = new QStackedWidget;
    m_stack->addWidget(spinnerPage);
    m_stack->addWidget(m_emptyLabel);
    m_stack->addWidget(scroll);

    // A QCoro task starts running when it is called and carries on after its Task object is
    // destroyed, so the handlers here can drop it. Nobody awaits the result, which is why the
    // coroutines report their outcomes themselves.
    m_newMountButton = new CustomFilledButton(QString(), [this] {
        auto task = newMount();
        Q_UNUSED(task);
    });
    m_newMountButton->setObjectName(QStringLiteral("newMountButton"));
    m_unmountAllButton = new CustomFilledButton(QString(), [this] {
        auto task = unmountAll();
        Q_UNUSED(task);
    });
    m_unmountAllButton->setObjectName(QStringLiteral("unmountAllButton"));
    m_closeButton = new CustomFilledButton(QString(), [this] { close(); });
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    auto *buttons = new QWidget;
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 12, 0, 0);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_newMountButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_unmountAllButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(m_closeButton);
    buttonRow->addStretch(1);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(new CustomContainerInDlg(600, 500, 6, m_stack));
    contentLayout->addWidget(buttons);
    auto *frame = new CustomDialog(titleRow, content, {}, 20, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // The title, the empty-list label and the text buttons were made without text; this call gives
    // them their first one, the same way a later language change does.
    retranslate();

    // Put off to the next turn of the event loop, so the constructor and the code that called it
    // finish first. show() can place the dialog in its overlay, and a caller can connect to
    // listLoaded, before the first load begins.
    QTimer::singleShot(0, this, [this] {
        auto task = loadList();
        Q_UNUSED(task);
    });
    // A server that ended, or automatic mounts after its restart, change what is true.
    connect(MountRuntime::instance(), &MountRuntime::mountsChangedElsewhere, this, [this] {
        // While a load is running its spinner is already up, so the signal starts no second one.
        if (!m_loading) {
            auto task = loadList();
            Q_UNUSED(task);
        }
    });
}

MountManagerDlg::~MountManagerDlg() {
    m_closed = true;
}

// Works only while the overlay is the direct parent of the dialog; with another parent, or none,
// the cast gives null and close() has no layer to close.
DialogOverlay *MountManagerDlg::overlay() const {
    return qobject_cast<DialogOverlay *>(parentWidget());
}

void MountManagerDlg::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    m_title->setText(texts.mountManager());
    m_emptyLabel->setText(texts.noSavedMounts());
    m_newMountButton->setText(texts.newMount());
    m_unmountAllButton->setText(texts.unmountAll());
    m_closeButton->setText(texts.close());
}

void MountManagerDlg::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange && m_title)
        retranslate();
    QWidget::changeEvent(event);
}

void MountManagerDlg::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        // Accepted, so the key does not travel on to the parent widgets and act there a second
        // time.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MountManagerDlg::close() {
    if (m_closed)
        return;
    // Set before the layer is closed, so that a call arriving while the layer closes returns at
    // the test above instead of closing it again.
    m_closed = true;
    if (DialogOverlay *layer = overlay())
        layer->close();
}

// Does nothing once the dialog is closed, so a coroutine that outlasts it may call this without
// testing for that. The object itself must still exist, which the callers make sure of with their
// QPointer.
void MountManagerDlg::alert(const QString &title, const QString &message) {
    if (m_closed)
        return;
    showAlertDialog(this, title, message, AppLocalizations::of().ok());
}

QList<MountManagerRow *> MountManagerDlg::rows() const {
    // Looks at direct children only. Rows that rebuildRows() has detached are no longer children
    // of the box, so they are not returned even though their deletion is still pending.
    return m_rowsBox->findChildren<MountManagerRow *>(QString(), Qt::FindDirectChildrenOnly);
}

MountManagerRow *MountManagerDlg::rowOf(qint64 id) const {
    // A mount without an id counts as -1 here, so a search for a real id passes over it. The
    // result is null when no row matches, and the pointer is good only until the next
    // rebuildRows().
    for (MountManagerRow *row : rows())
        if (row->mount().id.valueOr(-1) == id)
            return row;
    return nullptr;
}

void MountManagerDlg::rebuildRows() {
    for (MountManagerRow *row : rows()) {
        m_rowsLayout->removeWidget(row);
        // Deleted later rather than now, because the rebuild may have been set off by a signal of
        // this very row, whose code would still be on the stack. Taking the parent away as well
        // removes the old row from the box and from rows() immediately.
        row->deleteLater();
        row->setParent(nullptr);
    }
    int at = 0;
    for (const Mount &mount : m_mounts) {
        auto *row = new MountManagerRow(mount, m_rowsBox);
        // The coroutines take their Mount by value, so the copy lives in the coroutine and stays
        // valid when a reload deletes the row that sent it.
        connect(row, &MountManagerRow::mountRequested, this, [this](const Mount &m) {
            auto task = mountRow(m);
            Q_UNUSED(task);
        });
        connect(row, &MountManagerRow::unmountRequested, this, [this](const Mount &m) {
            auto task = unmountRow(m);
            Q_UNUSED(task);
        });
        connect(row, &MountManagerRow::editRequested, this, [this](const Mount &m) {
            auto task = editRow(m);
            Q_UNUSED(task);
        });
        connect(row, &MountManagerRow::openRequested, this, [this](const Mount &m) { openRow(m); });
        connect(row, &MountManagerRow::deleteRequested, this, [this](const Mount &m) {
            auto task = deleteRow(m);
            Q_UNUSED(task);
        });
        m_rowsLayout->insertWidget(at++, row);
    }
    // Loading wins over the content: with m_loading set the spinner shows whatever m_mounts holds.
    // Otherwise no mounts give page 1, and three mounts give page 2.
    m_stack->setCurrentIndex(m_loading ? 0 : (m_mounts.isEmpty() ? 1 : 2));
}

QCoro::Task<void> MountManagerDlg::loadList() {
    QPointer<MountManagerDlg> self(this);
    // Numbers this load so that overlapping ones can be told apart. If load 4 is still waiting
    // when load 5 starts, 4 finds the member at 5 when it resumes and drops its result, whichever
    // of the two finishes first; the spinner stays until 5 is done.
    const int generation = ++m_loadGeneration;
    if (isOpen()) {
        m_loading = true;
        m_stack->setCurrentIndex(0);
        Q_EMIT stateChanged();
    }
    auto load = MountRuntime::instance()->configuredMounts();
    QList<Mount> mounts = co_await std::move(load);
    // The pointer has to be tested first, since the other two conditions read the dialog, which
    // may have been deleted during the wait.
    if (self && isOpen() && generation == m_loadGeneration) {
        m_mounts = std::move(mounts);
        // Cleared before rebuildRows(), which picks the visible page by this flag and would
        // otherwise leave the spinner up.
        m_loading = false;
        rebuildRows();
        Q_EMIT stateChanged();
        Q_EMIT listLoaded();
    }
    // Outside the test above on purpose of order: the tray is rebuilt after a superseded load too,
    // and after the dialog has gone, since this uses none of its members. The hook is optional.
    if (mountScreenHooks().rebuildTray)
        mountScreenHooks().rebuildTray();
}

QCoro::Task<void> MountManagerDlg::mountRow(Mount mount) {
    if (!isOpen())
        co_return;
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations texts = AppLocalizations::of();
    // The runtime stores "mounted", or "error" with the reason, even when the manager has
    // closed meanwhile.
    auto task = MountProgressDialog::mount(this, mount);
    const MountOutcome outcome = co_await std::move(task);
    // Only deletion ends it here, not closing. For a dialog that is closed but not yet deleted,
    // alert() stays silent and loadList() still runs, which brings the tray up to date.
    if (!self)
        co_return;
    if (outcome.ok) {
        alert(texts.mount(), texts.mountSuccess());
    } else {
        QString message = texts.failedMount();
        if (!outcome.reason.isEmpty())
            message += QStringLiteral(":\n") + outcome.reason;
        alert(texts.mount(), message);
    }
    auto reload = loadList();
    co_await std::move(reload);
}

QCoro::Task<void> MountManagerDlg::unmountRow(Mount mount) {
    const AppLocalizations texts = AppLocalizations::of();
    // Unmounting needs both the mount point and the id of the saved entry, so an entry lacking
    // either is refused before the runtime is asked.
    if (mount.mountPoint.valueOr(QString()).isEmpty() || !mount.id.hasValue()) {
        alert(texts.error(), texts.invalidMountConfig());
        co_return;
    }
    QPointer<MountManagerDlg> self(this);
    logManagerEvent("click_unmount_saved_config");
    auto task = MountRuntime::instance()->unmountSaved(mount, AppContext::instance());
    const MountOutcome outcome = co_await std::move(task);
    if (!self || !isOpen())
        co_return;
    if (outcome.ok) {
        alert(texts.unmount(), texts.unmountSuccess());
    } else {
        QString message = texts.unmountFailed();
        if (!outcome.reason.isEmpty())
            message += QStringLiteral(":\n") + outcome.reason;
        alert(texts.unmount(), message);
    }
    auto reload = loadList();
    co_await std::move(reload);
}

QCoro::Task<void> MountManagerDlg::editRow(Mount mount) {
    const AppLocalizations texts = AppLocalizations::of();
    if (!mount.id.hasValue()) {
        alert(texts.error(), texts.invalidMountData());
        co_return;
    }
    // This is the status the row was built with, so it is as old as the last load.
    if (mount.status.valueOr(QString()) == MountStatus::mounted) {
        alert(texts.editMount(), texts.cannotEditMounted());
        co_return;
    }
    QPointer<MountManagerDlg> self(this);
    logManagerEvent("click_edit_mount_config");
    MountDialog::Arguments arguments;
    // The -2 only says that no panel supplies values; what puts MountDialog into edit mode is the
    // mountId set next.
    arguments.panelIndex = -2;
    arguments.mountId = *mount.id.value();
    auto dialog = MountDialog::exec(this, arguments);
    const bool saved = co_await std::move(dialog);
    // The dialog gives false when it closes without a save; nothing has changed then and the list
    // is left as it is.
    if (saved && self && isOpen()) {
        auto reload = loadList();
        co_await std::move(reload);
    }
}

void MountManagerDlg::openRow(const Mount &mount) {
    const QString point = mount.mountPoint.valueOr(QString());
    if (point.isEmpty())
        return;
    const AppLocalizations texts = AppLocalizations::of();
    // Only a folder of this machine can be shown here, and only one that exists.
    const bool here = ConnectionController::instance()->isInternalSelected();
    const QFileInfo folder(point);
    // A path on another server could happen to exist here too, so the existence test alone would
    // not do: it might show an unrelated local folder.
    if (!here || !folder.isDir()) {
        alert(texts.error(), texts.failedToOpenMountPath() + QStringLiteral(": ") + point);
        return;
    }
    const QUrl url = QUrl::fromLocalFile(folder.absoluteFilePath());
    // A hook that is set takes the place of the desktop's own handler, and its return value is
    // treated the same way: false leads to the alert.
    const bool opened = mountScreenHooks().openFolder ? mountScreenHooks().openFolder(url)
                                                      : QDesktopServices::openUrl(url);
    if (!opened)
        alert(texts.error(), texts.failedToOpenMountPath() + QStringLiteral(": ") + point);
}

QCoro::Task<void> MountManagerDlg::deleteRow(Mount mount) {
    if (!mount.id.hasValue())
        co_return;
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations texts = AppLocalizations::of();
    const QList<ButtonAction> buttons = {ButtonAction::closeWith(texts.cancel(), false),
                                         ButtonAction::closeWith(texts.delete_(), true)};
    // The question names what goes: the saved mount, not the remote or its files.
    auto ask = showChoiceDialog(texts.deleteMountConfig(),
                                texts.confirmDeleteMountConfig() + QStringLiteral("\n\n") +
                                    MountManagerRow::titleOf(mount),
                                buttons);
    const bool yes = co_await std::move(ask);
    if (!yes || !self || !isOpen())
        co_return;
    // Carried out of the try block so that success and failure both pass the test for a deleted
    // dialog before either one shows an alert.
    std::exception_ptr failure;
    try {
        logManagerEvent("click_delete_mount_config");
        auto remove = Mount::remove(*mount.id.value());
        co_await std::move(remove);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        alert(texts.error(),
              texts.failedToDeleteMountConfig() + QStringLiteral(": ") + managerErrorText(failure));
        co_return;
    }
    alert(texts.delete_(), texts.mountConfigDeleted());
    auto reload = loadList();
    co_await std::move(reload);
}

QCoro::Task<void> MountManagerDlg::newMount() {
    QPointer<MountManagerDlg> self(this);
    logManagerEvent("click_new_mount");
    MountDialog::Arguments arguments;
    // With -1 no panel fills in values, and as mountId stays unset the dialog creates a new mount.
    arguments.panelIndex = -1;
    auto dialog = MountDialog::exec(this, arguments);
    const bool saved = co_await std::move(dialog);
    if (saved && self && isOpen()) {
        auto reload = loadList();
        co_await std::move(reload);
    }
}

QCoro::Task<void> MountManagerDlg::unmountAll() {
    QPointer<MountManagerDlg> self(this);
    const AppLocalizations texts = AppLocalizations::of();
    logManagerEvent("click_unmount_all");
    auto task = MountRuntime::instance()->unmountAllRemotes(AppContext::instance());
    const UnmountAllOutcome outcome = co_await std::move(task);
    if (!self)
        co_return;
    // What really happened: the points unmounted (or released after their server had gone),
    // or those still mounted.
    QString message;
    // Failure is tested first, so "nothing was mounted" is said only of a run that succeeded. With
    // /a and /b left and a reason given, the text is the failure line and a colon, /a and /b on
    // lines of their own, a blank line, then the reason.
    if (!outcome.ok) {
        message = texts.unmountAllFailed();
        if (!outcome.left.isEmpty())
            message += QStringLiteral(":\n") + outcome.left.join(QLatin1Char('\n'));
        if (!outcome.reason.isEmpty())
            message += QStringLiteral("\n\n") + outcome.reason;
    } else if (outcome.nothingMounted()) {
        message = texts.nothingWasMounted();
    } else {
        message = texts.unmountAllSuccess() + QStringLiteral(":\n") +
                  (outcome.unmounted + outcome.released).join(QLatin1Char('\n'));
    }
    alert(texts.unmountAll(), message);
    // Also after a failure: the list shows what is left.
    auto reload = loadList();
    co_await std::move(reload);
}

// Does not look at m_loading: pressing it during a load starts a newer one, and the generation
// number makes the older result be dropped.
void MountManagerDlg::refresh() {
    logManagerEvent("click_refresh_mounts");
    auto task = loadList();
    Q_UNUSED(task);
}
