/*
 * Shows the form that creates or edits one saved mount and, for a new one, can start it at once.
 * The constructor builds the widgets and puts in built-in values; a zero-delay timer then brings
 * in the saved row or the chosen remote, the drive letters, missing mount types and the driver
 * check. Saving copies the fields into a MountForm, settles the mount point, writes the row and
 * may hand it to MountProgressDialog. These steps are coroutines that can outlive the dialog, so
 * after a wait they test a QPointer before using members. m_closed, m_loading and m_saving keep
 * closed, half-filled or busy dialogs from acting again.
 */
#include "gui/mounts/mount_dialog.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_connection_key.h"
#include "core/mounts/mount_controller.h"
#include "core/mounts/mount_driver_check.h"
#include "core/mounts/mount_folder.h"
#include "core/mounts/mount_form.h"
#include "core/mounts/mount_runtime.h"
#include "core/mounts/mount_status.h"
#include "core/mounts/mount_target.h"
#include "core/mounts/mount_values.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/server/connection_controller.h"
#include "core/server/windows_drive.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/dialogs/common_dialogs.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/mounts/browse_folder_select_dialog.h"
#include "gui/mounts/mount_progress_dialog.h"
#include "gui/mounts/mount_screens.h"
#include "gui/picker/picker_icons.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/form_combo_box.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// The size of the area that holds the form or the spinner. The title, the buttons and the frame
// come on top of it, so the whole dialog is larger.
constexpr int kMountDialogWidth = 800;
constexpr int kMountDialogHeight = 430;
const char *const kWinFspDownloadPage = "https://winfsp.dev/rel/";
const char *const kFuseTWebSite = "https://www.fuse-t.org/";

// The QPointer turns null by itself when the dialog is deleted, so show() never looks at a
// dangling pointer. Only show() stores a dialog here; one opened through open() or exec() directly
// does not block it.
QPointer<MountDialog> &shownMountDialog() {
    static QPointer<MountDialog> dialog;
    return dialog;
}

QString mountFieldLabel(const QString &text) {
    return text + QLatin1Char(':');
}

// A width of zero or less leaves the size to the layout. The field is returned without a parent,
// so the caller has to put it into a layout that will own it.
QLineEdit *mountLineEdit(const char *name, int width = -1) {
    auto *field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(name));
    if (width > 0)
        field->setFixedWidth(width);
    return field;
}

QPushButton *mountLinkButton(const char *name) {
    auto *button = new QPushButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("textButton", true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel *mountHintLabel() {
    auto *label = new QLabel;
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    return label;
}

// Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be null,
// since rethrowing a null one is undefined; both callers test it first.
QString mountDialogErrorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void logMountDialogEvent(const char *event) {
    UsageDataCollector::instance()->logEvent(QString::fromLatin1(event));
}

// The default parent of new mount folders: /mnt where this user may create folders in it,
// else a folder of that name in the home folder.
QString defaultMountParent(bool onThisMachine) {
    // QFileInfo looks at this machine's disk, so the test means something only when the server
    // runs here; for another machine "/mnt" is proposed untested. A "/mnt" that does not exist
    // counts as not writable, and a home of "/home/user" then gives "/home/user/mnt".
    if (!onThisMachine || QFileInfo(QStringLiteral("/mnt")).isWritable())
        return QStringLiteral("/mnt");
    return QDir::homePath() + QStringLiteral("/mnt");
}

} // namespace

// ---- Opening ---------------------------------------------------------------------------------

MountDialog *MountDialog::show(QWidget *context, int panelIndex,
                               std::optional<QPair<QString, QString>> prefill) {
    // A dialog that has closed may still wait for its deletion.
    if (MountDialog *open = shownMountDialog(); open && !open->m_closed)
        return nullptr;
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    // Logged only once a host is known and no other dialog is open, so refused calls are not
    // counted.
    logMountDialogEvent("show_mount_dialog");
    Arguments arguments;
    arguments.panelIndex = panelIndex;
    arguments.prefill = std::move(prefill);
    MountDialog *dialog = open(host, arguments, true);
    shownMountDialog() = dialog;
    return dialog;
}

// Wraps the dialog in a DialogOverlay and opens that over the host. overlay() later finds the
// layer through parentWidget(), so the dialog has to stay its direct child. Gives null when there
// is no window to open over.
MountDialog *MountDialog::open(QWidget *context, Arguments arguments, bool dismissible) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new MountDialog(std::move(arguments));
    auto *layer = new DialogOverlay(dialog, dismissible);
    // Closed by Escape or a click beside it as well: no later step may touch it then.
    QObject::connect(layer, &DialogOverlay::closed, dialog, [dialog] { dialog->m_closed = true; });
    // Opened only after the closed signal is connected, so an early close is not missed. The
    // constructor's timer cannot fire before control returns to the event loop, by which time the
    // layer is open.
    layer->open(host);
    return dialog;
}

// Opens a dialog that is not dismissible and waits for its result. closeWith(true) answers with
// true; closeWith(false) answers with an invalid QVariant, which toBool() turns into false.
// Without a host the answer is false as well.
QCoro::Task<bool> MountDialog::exec(QWidget *context, Arguments arguments) {
    MountDialog *dialog = open(context, std::move(arguments), false);
    if (!dialog)
        co_return false;
    DialogOverlay *layer = dialog->overlay();
    // Nothing of the dialog is used after this wait, as it may be deleted by then; the result is a
    // copy of its own.
    const QVariant result = co_await layer->finished();
    co_return result.toBool();
}

// The order matters: m_windows, the arguments and the option lists come first because buildUi()
// and the refresh methods read them. The widgets must all exist before values are set, since a
// changed cache field calls refreshHints(), which touches three hint labels.
MountDialog::MountDialog(Arguments arguments, QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments)) {
    setObjectName(QStringLiteral("mountDialog"));
    setFocusPolicy(Qt::StrongFocus);
    auto *connections = ConnectionController::instance();
    m_windows = connections->isWindows();
    m_internal = connections->isInternalSelected();

    m_options = MountController::instance()->copyOfDefaults();
    // Every remote, aliases included: rclone mounts an alias as it mounts what it points at.
    for (const RemoteItem &item : FetchRemoteList::instance()->remoteItemList()) {
        m_remoteItems.append(item);
        m_remoteNames.append(item.remoteName);
    }
    // The hooks may be unset, so each is tested before it is called. Without this one the drive
    // list stays empty until computeFreeDriveLetters() fills it.
    if (mountScreenHooks().localDrives)
        m_localDrives = mountScreenHooks().localDrives();
    if (m_windows) {
        m_letterChoices = MountTarget::letterChoices();
        const QString local = QStringLiteral("local drive");
        // The first choice is passed over and gets no label. The others are looked up with a "/"
        // added, so a choice "D:" is labelled when the drive list holds "D:/".
        for (const QString &letter : m_letterChoices.mid(1))
            if (m_localDrives.contains(letter + QLatin1Char('/')))
                m_driveLabels[letter] = local;
    }

    buildUi();
    applyBuiltInValues();
    retranslate();
    refreshRemoteBox();
    refreshTargetRow();
    refreshAdvanced();
    refreshHints();
    if (isEditMode())
        setLoading(true);
    // Runs once the caller has returned to the event loop and so has had time to put the dialog
    // into its layer. With this as the context, the timer does nothing if the dialog is deleted
    // first.
    QTimer::singleShot(0, this, &MountDialog::startAfterFirstFrame);
}

MountDialog::~MountDialog() {
    m_closed = true;
}

// Callers that close the dialog take this host before closeWith(), while the layer can still be
// reached, and then show their message on it.
QWidget *MountDialog::alertHost() const {
    // The main window when there is one; else the window the dialog was opened over, which
    // outlives the dialog.
    if (QWidget *page = DialogHost::mainPage())
        return page;
    if (DialogOverlay *layer = overlay(); layer && layer->parentWidget())
        return layer->parentWidget();
    return DialogHost::host();
}

// Null while the dialog has no parent or one of another type, which is why closeWith() and
// alertHost() test the result.
DialogOverlay *MountDialog::overlay() const {
    return qobject_cast<DialogOverlay *>(parentWidget());
}

void MountDialog::applyBuiltInValues() {
    // Of the server's defaults only the mount types are taken: the dialog's own values are
    // those a desktop mount wants.
    m_filling = true;
    // value() gives an empty string instead of failing when the server's list has not arrived.
    // takeServerMountTypes() then puts in a type later.
    m_options.selectedMountType = m_options.mountTypes.value(0);
    // The third entry by position, so the choice depends on the order of the list; with fewer than
    // three entries it is an empty string.
    m_options.selectedCacheMode = m_options.cacheModes.value(2);
    m_networkBox->setChecked(false);
    m_allowOtherBox->setChecked(false);
    m_readOnlyBox->setChecked(false);
    m_cacheMaxSize->setText(QStringLiteral("1073741824"));
    m_cacheMaxAge->setText(QStringLiteral("1h"));
    m_dirCacheTime->setText(QStringLiteral("5m"));
    // Permissions are kept as octal text: 666 lets everyone read and write files, and 777 adds the
    // execute bit, which is needed to enter a folder.
    m_filePerms->setText(QStringLiteral("666"));
    m_dirPerms->setText(QStringLiteral("777"));
    m_volumeName->setText(QString());
    m_filling = false;
}

// Called after a second request for the server's defaults. Just the list of types is taken over,
// so the other values, typed or loaded meanwhile, stay. A selected type that the server still
// offers is kept, otherwise the first one replaces it; an empty list changes nothing.
void MountDialog::takeServerMountTypes() {
    const MountOptions loaded = MountController::instance()->copyOfDefaults();
    if (loaded.mountTypes.isEmpty())
        return;
    m_options.mountTypes = loaded.mountTypes;
    if (!m_options.mountTypes.contains(m_options.selectedMountType))
        m_options.selectedMountType = m_options.mountTypes.first();
    refreshAdvanced();
}

void MountDialog::startAfterFirstFrame() {
    // The dialog may have been closed between its opening and this call and still be waiting for
    // deletion.
    if (m_closed)
        return;
    // The saved row is read only now that the dialog sits in its layer: a read that answers at
    // once may close it.
    if (isEditMode()) {
        // A QCoro task starts at once and runs on after its Task object is dropped, so the saved
        // row loads side by side with the steps below. The same pattern starts the coroutines
        // behind the buttons.
        auto load = loadSavedMount();
        Q_UNUSED(load);
    } else {
        fillNewMountValues();
    }
    QPointer<MountDialog> self(this);
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // while captures live in the lambda object, which is gone when this method returns at the
    // first wait.
    auto run = [](QPointer<MountDialog> self) -> QCoro::Task<void> {
        auto letters = self->computeFreeDriveLetters();
        co_await std::move(letters);
        if (!self)
            co_return;
        // Opened before the server's defaults arrived (or after they failed): ask once more,
        // since without them there is no mount type to offer.
        if (self->m_options.mountTypes.isEmpty()) {
            auto defaults = MountController::instance()->init();
            co_await std::move(defaults);
            if (!self)
                co_return;
            self->takeServerMountTypes();
        }
        // Ready means the drive letters and the mount types have been asked for. A saved row may
        // still be loading, as nothing here waits for it. It is announced before the driver check
        // because that one may wait for the user to answer a dialog.
        self->m_ready = true;
        Q_EMIT self->stateChanged();
        auto check = self->checkDriver();
        co_await std::move(check);
    };
    auto task = run(self);
    Q_UNUSED(task);
}

// Chooses the first values of a new mount. An explicit prefill wins, then the place shown in the
// panel that opened the dialog, and with neither, a remote from the list and an empty path.
void MountDialog::fillNewMountValues() {
    QString remote;
    QString path;
    // Without the hook there are zero panels, so the range test below rejects every panel index
    // and the current place is not asked for.
    const int panels = mountScreenHooks().panelCount ? mountScreenHooks().panelCount() : 0;
    if (m_arguments.prefill) {
        remote = m_arguments.prefill->first;
        path = m_arguments.prefill->second;
    } else if (m_arguments.panelIndex >= 0 && m_arguments.panelIndex < panels &&
               mountScreenHooks().currentRemoteAndPath) {
        if (const auto current = mountScreenHooks().currentRemoteAndPath(m_arguments.panelIndex)) {
            remote = current->first;
            path = current->second;
        }
    }
    // Remotes are looked up by their bare name, so "photos:" becomes "photos" before the search.
    if (remote.endsWith(QLatin1Char(':')))
        remote.chop(1);
    // A local root of the explorer is no remote to mount; an alias is kept (it mounts).
    if (!remote.isEmpty() && !FetchRemoteList::instance()->getRemoteItem(remote)) {
        // The path goes with the remote. Kept alone, it would end up as a folder of the unrelated
        // remote that is chosen below.
        remote.clear();
        path.clear();
    }
    m_filling = true;
    if (!remote.isEmpty())
        m_selectedRemote = remote;
    else if (!m_remoteItems.isEmpty()) {
        // The list shows aliases first; a storage of its own is the likelier choice.
        const auto storage =
            std::find_if(m_remoteItems.cbegin(), m_remoteItems.cend(), [](const RemoteItem &item) {
                return item.remoteType.compare(QLatin1String("alias"), Qt::CaseInsensitive) != 0;
            });
        // When the list holds nothing but aliases, the search ends at cend() and the first alias
        // is taken.
        m_selectedRemote =
            (storage != m_remoteItems.cend() ? *storage : m_remoteItems.first()).remoteName;
    } else
        m_selectedRemote.reset();
    // As the explorer lists it: a leading "/" would change the meaning on SFTP and FTP.
    m_remotePath->setText(path);
    // The mount folder is named after the remote; "NewMount" appears only when there is no remote
    // at all.
    const QString name = m_selectedRemote.value_or(QStringLiteral("NewMount"));
    if (m_windows) {
        m_selectedDrive = MountTarget::autoLetter();
        m_winFolderName->setText(name);
    } else {
        m_targetPath->setText(defaultMountParent(m_internal));
        m_folderName->setText(name);
        m_dirPerms->setText(QStringLiteral("777"));
        m_filePerms->setText(QStringLiteral("666"));
    }
    m_filling = false;
    refreshRemoteBox();
    refreshTargetRow();
    Q_EMIT stateChanged();
}

// Needs m_arguments.mountId, which is dereferenced without a test, so it is called in edit mode
// only. A row that is gone and a read that throws end the same way: the dialog closes and a
// message appears on the window behind it.
QCoro::Task<void> MountDialog::loadSavedMount() {
    QPointer<MountDialog> self(this);
    setLoading(true);
    std::optional<Mount> mount;
    std::exception_ptr failure;
    try {
        auto read = Mount::getMount(*m_arguments.mountId);
        mount = co_await std::move(read);
        // Filling happens inside the try block, so an exception while the row is taken apart is
        // reported as a failed load too.
        if (self && mount)
            fillFromMount(*mount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Ends the spinner and lets save() work again, which refuses while loading.
    setLoading(false);
    const AppLocalizations texts = AppLocalizations::of();
    if (!mount || failure) {
        QString message = texts.failedToLoadMountConfig();
        if (failure)
            message += QStringLiteral(": ") + mountDialogErrorText(failure);
        // The host is fetched before closeWith(), because the message has to outlive this dialog.
        // alert() would not do here: it stays silent once m_closed is set.
        QWidget *page = alertHost();
        closeWith(false);
        showAlertDialog(page, texts.error(), message, texts.ok());
    }
}

// Keeps the whole row in m_editedMount, not just what the form shows: save() needs its id, status
// and last error, and decideMountPoint() compares its mount point with the new one.
void MountDialog::fillFromMount(const Mount &mount) {
    m_editedMount = mount;
    const MountForm form = MountForm::fromMount(mount);
    m_filling = true;
    m_selectedRemote = form.remoteName;
    m_remotePath->setText(form.remotePath);
    const QString point = mount.mountPoint.valueOr(QString());
    if (m_windows) {
        // One stored mount point is split back into the fields that produced it. The known letters
        // and drives are passed along to tell a whole drive letter from a folder on a drive.
        const MountTarget::Fields fields =
            MountTarget::windowsFields(point, m_letterChoices, m_localDrives);
        m_folderTarget = fields.folderTarget;
        m_selectedDrive = fields.drive;
        m_winTargetPath->setText(fields.targetPath);
        m_winFolderName->setText(fields.folderName);
    } else {
        const MountTarget::Fields fields = MountTarget::posixFields(point);
        m_targetPath->setText(fields.targetPath);
        m_folderName->setText(fields.folderName);
        // The saved name counts as typed by the user, so choosing another remote does not rename
        // an existing mount's folder.
        m_folderNameEdited = true;
    }
    // An empty value in the row leaves the built-in choice in place; the cache mode below is
    // treated the same way.
    if (!form.mountType.isEmpty())
        m_options.selectedMountType = form.mountType;
    m_volumeName->setText(form.volumeName);
    m_networkBox->setChecked(form.networkMode);
    m_allowOtherBox->setChecked(form.allowOther);
    if (!form.cacheMode.isEmpty())
        m_options.selectedCacheMode = form.cacheMode;
    m_cacheMaxSize->setText(form.cacheMaxSize);
    m_cacheMaxAge->setText(form.cacheMaxAge);
    m_dirCacheTime->setText(form.dirCacheTime);
    m_filePerms->setText(form.filePerms);
    m_dirPerms->setText(form.dirPerms);
    m_readOnlyBox->setChecked(form.readOnly);
    // Set on its own as well, because the box emits toggled only when its state really changes.
    m_autoMount = form.autoMount;
    m_autoMountBox->setChecked(form.autoMount);
    m_filling = false;
    // The boxes do not follow the members by themselves. Without these calls they would go on
    // showing the built-in remote, drive, mount type and cache mode.
    refreshRemoteBox();
    refreshTargetRow();
    refreshAdvanced();
    refreshHints();
    Q_EMIT stateChanged();
}

// Works out which drive letters are free from the saved mounts and the server's drives. It runs at
// the start, to label the letters, and again from decideMountPoint(), to have a fresh list when a
// letter is picked automatically. On other systems it returns at once.
QCoro::Task<void> MountDialog::computeFreeDriveLetters() {
    if (!m_windows)
        co_return;
    QPointer<MountDialog> self(this);
    m_driveLabels.clear();
    auto savedTask = MountRuntime::instance()->configuredMounts();
    const QList<Mount> saved = co_await std::move(savedTask);
    if (!self)
        co_return;
    auto drivesTask = WindowsDrive::getDrives(m_internal);
    const QList<WindowsDrive> drives = co_await std::move(drivesTask);
    if (!self)
        co_return;
    QStringList letters;
    for (const WindowsDrive &drive : drives)
        letters.append(drive.driveLetter);
    // From here on the drives reported by the server replace those the constructor took from the
    // hook, also as the choices for a folder target.
    m_localDrives = letters;
    const MountTarget::FreeLetters free =
        MountTarget::freeDriveLetters(saved, letters, QStringLiteral("local drive"));
    // The letters are what decideMountPoint() picks from; the labels only add a remark behind an
    // entry of the drive box.
    m_freeLetters = free.letters;
    m_driveLabels = free.labels;
    refreshDriveBox();
    Q_EMIT stateChanged();
}

QCoro::Task<void> MountDialog::checkDriver() {
    // Only a server that runs on this machine is checked, since the driver is looked for here. No
    // QPointer is needed: after the wait at the end nothing of the dialog is used.
    auto *connections = ConnectionController::instance();
    const std::optional<ConnectionInfo> selected = connections->selectedConnection();
    if (!selected || !selected->isInternal || m_closed)
        co_return;
    if (MountDriverCheck::isInstalled(selected->os()))
        co_return;
    logMountDialogEvent("show_mount_driver_not_installed");
    const AppLocalizations texts = AppLocalizations::of();
    // Linux gets a plain message without a download button.
    if (selected->os() == QLatin1String("linux")) {
        alert(texts.error(), texts.fuseNotInstalled());
        co_return;
    }
    // Whatever is neither Linux nor Windows is treated as macOS and gets the FUSE-T page.
    const bool windows = selected->os() == QLatin1String("windows");
    const QUrl page(QString::fromLatin1(windows ? kWinFspDownloadPage : kFuseTWebSite));
    const QList<ButtonAction> buttons = {
        ButtonAction(texts.goToDownloadPage(),
                     [page] {
                         logMountDialogEvent("click_download_mount_driver");
                         if (!QDesktopServices::openUrl(page))
                             appLogError(QStringLiteral("Could not launch ") + page.toString());
                     }),
        ButtonAction::closeWith(texts.ok(), true)};
    auto dialog = showChoiceDialog(
        texts.error(), windows ? texts.winFSPNotInstalled() : texts.macFUSENotInstalled(), buttons);
    co_await std::move(dialog);
}

// ---- Screen ----------------------------------------------------------------------------------

void MountDialog::buildUi() {
    // The widgets are made without their texts. retranslate() sets those, in the constructor and
    // again at a language change, so a new label or button needs its line there.
    m_title = CustomDialog::makeTitleLabel(QString());
    auto *close = new CustomIconButton(
        false, [this] { closeWith(false); }, ThemedIcon::icon(QStringLiteral("close")));
    close->setObjectName(QStringLiteral("closeButton"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_title, 1);
    titleLayout->addWidget(close, 0, Qt::AlignTop);

    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("mountForm"));
    auto *column = new QVBoxLayout(form);
    // The scroll bar lies over the form's right edge while shown: the fields keep clear of it.
    column->setContentsMargins(
        0, 0, form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, form) + 4, 0);
    column->setSpacing(14);

    // Remote and its folder.
    m_mountLabel = new QLabel;
    m_remoteBox = new FormComboBox;
    m_remoteBox->setObjectName(QStringLiteral("remoteBox"));
    m_remoteBox->setFixedWidth(200);
    m_remoteBox->setIconSize(QSize(24, 24));
    // activated is emitted for a choice by the user, not for an index set by code.
    // refreshRemoteBox() can therefore refill the box without selectRemote() running and emptying
    // the path.
    connect(m_remoteBox, &QComboBox::activated, this,
            [this](int index) { selectRemote(m_remoteBox->itemData(index).toString()); });
    m_remotePath = mountLineEdit("remotePathField");
    m_browseRemote = mountLinkButton("browseRemoteButton");
    connect(m_browseRemote, &QPushButton::clicked, this, [this] {
        auto task = browseRemotePath();
        Q_UNUSED(task);
    });
    auto *mountRow = new QHBoxLayout;
    mountRow->setSpacing(10);
    mountRow->addWidget(m_mountLabel);
    mountRow->addWidget(m_remoteBox);
    mountRow->addWidget(m_remotePath, 1);
    mountRow->addWidget(m_browseRemote);
    column->addLayout(mountRow);
    m_noRemoteHint = new QLabel;
    m_noRemoteHint->setObjectName(QStringLiteral("noRemoteHint"));
    m_noRemoteHint->setTextFormat(Qt::PlainText);
    m_noRemoteHint->setWordWrap(true);
    column->addWidget(m_noRemoteHint);

    // Target: a Windows server's drive letter or folder of a drive ...
    m_targetLabel = new QLabel;
    m_winTargetRow = new QWidget;
    auto *winRow = new QHBoxLayout(m_winTargetRow);
    winRow->setContentsMargins(0, 0, 0, 0);
    winRow->setSpacing(10);
    m_driveBox = new FormComboBox;
    m_driveBox->setObjectName(QStringLiteral("driveBox"));
    // The visible text may carry a label after the letter, so the bare entry is read from the
    // item's data.
    connect(m_driveBox, &QComboBox::activated, this,
            [this](int index) { selectDrive(m_driveBox->itemData(index).toString()); });
    m_winTargetPath = mountLineEdit("targetPathField", 180);
    // The field has a fixed width, so a longer path is cut off; the tooltip shows it in full.
    connect(m_winTargetPath, &QLineEdit::textChanged, m_winTargetPath,
            [this](const QString &text) { m_winTargetPath->setToolTip(text); });
    m_browseTarget = mountLinkButton("browseTargetButton");
    m_browseTarget->setFixedWidth(80);
    connect(m_browseTarget, &QPushButton::clicked, this, [this] {
        auto task = browseTargetPath();
        Q_UNUSED(task);
    });
    m_winFolderName = mountLineEdit("folderNameField", 140);
    m_folderRequired = new QLabel;
    m_folderRequired->setObjectName(QStringLiteral("folderNameRequired"));
    // Each change of the name also decides whether the "required" note is shown, whether the text
    // was typed or set by code.
    connect(m_winFolderName, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_winFolderName->setToolTip(text);
        refreshTargetRow();
    });
    m_folderTargetBox = new QCheckBox;
    m_folderTargetBox->setObjectName(QStringLiteral("folderTargetBox"));
    // clicked, not toggled: refreshTargetRow() calls setChecked(), and reacting to that would run
    // setFolderTarget() again and overwrite a loaded drive and path.
    connect(m_folderTargetBox, &QCheckBox::clicked, this,
            [this](bool checked) { setFolderTarget(checked); });
    m_folderTargetLabel = new QLabel;
    winRow->addWidget(m_driveBox);
    winRow->addWidget(m_winTargetPath);
    winRow->addWidget(m_browseTarget);
    winRow->addWidget(m_winFolderName);
    winRow->addWidget(m_folderRequired);
    winRow->addStretch(1);
    winRow->addWidget(m_folderTargetBox);
    winRow->addWidget(m_folderTargetLabel);
    // ... or a folder of any other server.
    m_posixTargetRow = new QWidget;
    auto *posixRow = new QHBoxLayout(m_posixTargetRow);
    posixRow->setContentsMargins(0, 0, 0, 0);
    posixRow->setSpacing(10);
    // The two fields share what the label leaves: a long label ("Nombre de la carpeta de
    // montaje") narrows them instead of pushing the row out of the dialog.
    m_targetPath = mountLineEdit("targetPathField");
    m_targetPath->setMinimumWidth(140);
    m_targetPath->setMaximumWidth(250);
    m_folderNameLabel = new QLabel;
    m_folderName = mountLineEdit("folderNameField");
    m_folderName->setMinimumWidth(140);
    m_folderName->setMaximumWidth(250);
    // textEdited is emitted for typing and not for setText(). The folder name thus follows the
    // chosen remote until the user types one, after which selectRemote() leaves it alone.
    connect(m_folderName, &QLineEdit::textEdited, this, [this] {
        if (!m_filling)
            m_folderNameEdited = true;
    });
    posixRow->addWidget(m_targetPath, 1);
    posixRow->addSpacing(10);
    posixRow->addWidget(m_folderNameLabel);
    posixRow->addWidget(m_folderName, 1);
    posixRow->addStretch(0);
    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(10);
    targetRow->addWidget(m_targetLabel);
    targetRow->addWidget(m_winTargetRow, 1);
    targetRow->addWidget(m_posixTargetRow, 1);
    // Both rows exist in every dialog, so code can touch either one's fields without a null test.
    // Their fields share the object names "targetPathField" and "folderNameField", so a search by
    // name has to start from the right row.
    m_winTargetRow->setVisible(m_windows);
    m_posixTargetRow->setVisible(!m_windows);
    column->addLayout(targetRow);

    // Automatic mounting at start.
    m_autoMountBox = new QCheckBox;
    m_autoMountBox->setObjectName(QStringLiteral("autoMountBox"));
    // toggled also covers setChecked(), so m_autoMount follows the box no matter who changes it.
    connect(m_autoMountBox, &QCheckBox::toggled, this, [this](bool on) {
        m_autoMount = on;
        Q_EMIT stateChanged();
    });
    m_autoMountDescription = mountHintLabel();
    m_autoMountDescription->setWordWrap(false);
    m_autoMountInfo = new QLabel;
    m_autoMountInfo->setObjectName(QStringLiteral("autoMountInfo"));
    auto *autoRow = new QHBoxLayout;
    autoRow->setSpacing(8);
    autoRow->addWidget(m_autoMountBox);
    autoRow->addWidget(m_autoMountDescription);
    autoRow->addWidget(m_autoMountInfo);
    autoRow->addStretch(1);
    column->addLayout(autoRow);

    m_advancedToggle = mountLinkButton("advancedToggle");
    connect(m_advancedToggle, &QPushButton::clicked, this,
            [this] { setAdvancedShown(!m_advancedShown); });
    column->addWidget(m_advancedToggle, 0, Qt::AlignLeft);

    // Advanced options.
    m_advanced = new QWidget;
    m_advanced->setObjectName(QStringLiteral("advancedOptions"));
    auto *grid = new QGridLayout(m_advanced);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    // The row number is raised by the last addWidget() of a grid row, so a label, its field and
    // its hint land side by side. A widget added in between must keep to that.
    int row = 0;
    m_volumeNameLabel = new QLabel;
    m_volumeName = mountLineEdit("volumeNameField", 250);
    grid->addWidget(m_volumeNameLabel, row, 0);
    grid->addWidget(m_volumeName, row++, 1, Qt::AlignLeft);
    m_mountTypeLabel = new QLabel;
    m_mountTypeBox = new FormComboBox;
    m_mountTypeBox->setObjectName(QStringLiteral("mountTypeBox"));
    m_mountTypeBox->setFixedWidth(200);
    // As activated ignores changes made by code, the clear() and refill in refreshAdvanced()
    // cannot overwrite the selected type. The cache mode box below relies on the same.
    connect(m_mountTypeBox, &QComboBox::activated, this, [this](int index) {
        m_options.selectedMountType = m_mountTypeBox->itemText(index);
        Q_EMIT stateChanged();
    });
    grid->addWidget(m_mountTypeLabel, row, 0);
    grid->addWidget(m_mountTypeBox, row++, 1, Qt::AlignLeft);
    m_networkBox = new QCheckBox;
    m_networkBox->setObjectName(QStringLiteral("networkDriveBox"));
    m_readOnlyBox = new QCheckBox;
    m_readOnlyBox->setObjectName(QStringLiteral("readOnlyBox"));
    m_allowOtherBox = new QCheckBox;
    m_allowOtherBox->setObjectName(QStringLiteral("allowOtherBox"));
    for (QCheckBox *box : {m_networkBox, m_readOnlyBox, m_allowOtherBox})
        grid->addWidget(box, row++, 0, 1, 2);
    m_cacheModeLabel = new QLabel;
    m_cacheModeBox = new FormComboBox;
    m_cacheModeBox->setObjectName(QStringLiteral("cacheModeBox"));
    m_cacheModeBox->setFixedWidth(200);
    connect(m_cacheModeBox, &QComboBox::activated, this, [this](int index) {
        m_options.selectedCacheMode = m_cacheModeBox->itemText(index);
        Q_EMIT stateChanged();
    });
    grid->addWidget(m_cacheModeLabel, row, 0);
    grid->addWidget(m_cacheModeBox, row++, 1, Qt::AlignLeft);
    // Creates one row of label, field and hint and stores the three in the members passed by
    // reference. The signal handler captures only this, since the lambda's other references end
    // with buildUi(). refreshHints() reads all three rows, so no text may be set before the last
    // one is built.
    auto numberRow = [&](QLabel *&label, QLineEdit *&field, QLabel *&hint, const char *name) {
        label = new QLabel;
        field = mountLineEdit(name, 250);
        hint = mountHintLabel();
        connect(field, &QLineEdit::textChanged, this, [this] { refreshHints(); });
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1, Qt::AlignLeft);
        grid->addWidget(hint, row++, 2);
    };
    numberRow(m_cacheMaxSizeLabel, m_cacheMaxSize, m_cacheMaxSizeHint, "cacheMaxSizeField");
    numberRow(m_cacheMaxAgeLabel, m_cacheMaxAge, m_cacheMaxAgeHint, "cacheMaxAgeField");
    numberRow(m_dirCacheTimeLabel, m_dirCacheTime, m_dirCacheTimeHint, "dirCacheTimeField");
    m_permissionsRow = new QWidget;
    auto *permissions = new QHBoxLayout(m_permissionsRow);
    permissions->setContentsMargins(0, 0, 0, 0);
    permissions->setSpacing(12);
    m_dirPermsLabel = new QLabel;
    m_dirPerms = mountLineEdit("dirPermsField", 120);
    m_filePermsLabel = new QLabel;
    m_filePerms = mountLineEdit("filePermsField", 120);
    permissions->addWidget(m_dirPermsLabel);
    permissions->addWidget(m_dirPerms);
    permissions->addSpacing(24);
    permissions->addWidget(m_filePermsLabel);
    permissions->addWidget(m_filePerms);
    permissions->addStretch(1);
    grid->addWidget(m_permissionsRow, row++, 0, 1, 3);
    m_permissionsRow->setVisible(!m_windows);
    // The hint column takes the spare width, which gives the wrapped hints room while the fields
    // keep theirs.
    grid->setColumnStretch(2, 1);
    column->addWidget(m_advanced);
    column->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("mountFormScroll"));
    scroll->setWidget(form);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    spinnerLayout->addWidget(new CircularProgressIndicator(36), 0, Qt::AlignCenter);
    m_stack = new QStackedWidget;
    // The order counts: setLoading() shows page 0 for the form and page 1 for the spinner.
    m_stack->addWidget(scroll);
    m_stack->addWidget(spinnerPage);
    // The fixed size keeps the dialog from jumping when the spinner gives way to the form or the
    // advanced options open.
    m_stack->setFixedSize(kMountDialogWidth, kMountDialogHeight);

    m_cancelButton = new CustomFilledButton(QString(), [this] { closeWith(false); });
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_saveButton = new CustomFilledButton(QString(), [this] {
        auto task = save(false);
        Q_UNUSED(task);
    });
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    QList<QWidget *> actions{m_cancelButton, m_saveButton};
    // When editing, the button is not created and its pointer is not set here, so retranslate()
    // tests it before use.
    if (!isEditMode()) {
        m_saveAndMountButton = new CustomFilledButton(QString(), [this] {
            auto task = save(true);
            Q_UNUSED(task);
        });
        m_saveAndMountButton->setObjectName(QStringLiteral("saveAndMountButton"));
        actions.append(m_saveAndMountButton);
    }
    auto *frame = new CustomDialog(titleRow, m_stack, actions, 25, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // These colours are set on the widgets themselves and would stay as they are when the theme
    // changes, so the same lambda runs now and at every change.
    auto applyColors = [this] {
        const ThemeData &theme = Theme::instance()->data();
        // Hints muted and the error red, each as far as it still reads on the dialog.
        const QColor hint = readable_color::on(theme.colors.surface, theme.inputLabelColor);
        for (QLabel *label :
             {m_autoMountDescription, m_cacheMaxSizeHint, m_cacheMaxAgeHint, m_dirCacheTimeHint}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, hint);
            label->setPalette(p);
        }
        QPalette p = m_folderRequired->palette();
        p.setColor(QPalette::WindowText,
                   readable_color::on(theme.colors.surface, theme.colors.error));
        m_folderRequired->setPalette(p);
        m_autoMountInfo->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("info")),
                                                      theme.inputLabelColor, 18,
                                                      devicePixelRatioF()));
    };
    applyColors();
    connect(Theme::instance(), &Theme::changed, this, applyColors);
}

// Sets the texts again without touching what the user entered. The refresh calls at the end
// rebuild texts put together from several parts; the boxes are refilled from m_options and
// m_selectedDrive, so the selections survive.
void MountDialog::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    m_title->setText(isEditMode() ? texts.editMount() : texts.mount());
    m_mountLabel->setText(mountFieldLabel(texts.mount()));
    m_remotePath->setPlaceholderText(texts.path());
    m_browseRemote->setText(texts.browse());
    m_noRemoteHint->setText(texts.noRemoteToMount());
    m_targetLabel->setText(mountFieldLabel(texts.target()));
    m_winTargetPath->setPlaceholderText(texts.path());
    m_browseTarget->setText(texts.browse());
    m_winFolderName->setPlaceholderText(texts.mountFolderName());
    m_folderRequired->setText(texts.thisFieldIsRequired());
    m_folderTargetLabel->setText(texts.mountLocalPath());
    m_folderTargetLabel->setToolTip(texts.mountLocalPath());
    m_folderTargetBox->setToolTip(texts.mountLocalPath());
    m_targetPath->setPlaceholderText(texts.path());
    m_folderNameLabel->setText(mountFieldLabel(texts.mountFolderName()));
    m_autoMountBox->setText(texts.autoMount());
    m_autoMountDescription->setText(texts.autoMountDescription());
    m_autoMountInfo->setToolTip(texts.autoMountDescriptionTooltipMsg());
    m_volumeNameLabel->setText(mountFieldLabel(texts.volumeName()));
    m_mountTypeLabel->setText(mountFieldLabel(texts.mountType()));
    m_networkBox->setText(texts.networkDrive());
    m_readOnlyBox->setText(texts.readOnly());
    m_allowOtherBox->setText(texts.allowOther());
    m_cacheModeLabel->setText(mountFieldLabel(texts.cacheMode()));
    m_cacheMaxSizeLabel->setText(mountFieldLabel(texts.cacheMaxSize()));
    m_cacheMaxAgeLabel->setText(mountFieldLabel(texts.cacheMaxAge()));
    m_dirCacheTimeLabel->setText(mountFieldLabel(texts.dirCacheTime()));
    m_dirPermsLabel->setText(mountFieldLabel(texts.dirPermissions()));
    m_filePermsLabel->setText(mountFieldLabel(texts.filePermissions()));
    m_cancelButton->setText(texts.cancel());
    m_saveButton->setText(isEditMode() ? texts.saveChanges() : texts.save());
    if (m_saveAndMountButton)
        m_saveAndMountButton->setText(texts.saveAndMount());
    refreshAdvanced();
    refreshDriveBox();
    refreshHints();
}

void MountDialog::changeEvent(QEvent *event) {
    // A language event that arrives before buildUi() finds no labels to set, which the test for
    // m_title catches.
    if (event->type() == QEvent::LanguageChange && m_title)
        retranslate();
    QWidget::changeEvent(event);
}

void MountDialog::keyPressEvent(QKeyEvent *event) {
    // The key closes the dialog even when its layer is not dismissible, as with exec(). The event
    // is accepted so that it does not travel on to the layer.
    if (event->key() == Qt::Key_Escape) {
        closeWith(false);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void MountDialog::refreshRemoteBox() {
    m_remoteBox->clear();
    const qreal ratio = devicePixelRatioF();
    for (const RemoteItem &item : m_remoteItems) {
        QPixmap picture = picker_icons::remotePixmap(item, 20, 24, ratio);
        // A remote without a picture of its own gets the one for "local", so the names in the list
        // stay aligned.
        if (picture.isNull())
            picture = picker_icons::remotePixmap(
                RemoteItem(item.remoteName, QStringLiteral("local"), true), 20, 24, ratio);
        m_remoteBox->addItem(QIcon(picture), item.remoteName, item.remoteName);
    }
    // A remote that is not offered (one removed since) shows no selection.
    m_remoteBox->setCurrentIndex(m_selectedRemote ? m_remoteNames.indexOf(*m_selectedRemote) : -1);
    // An empty box and a Browse that does nothing would leave the user guessing.
    m_noRemoteHint->setVisible(m_remoteItems.isEmpty());
    m_browseRemote->setEnabled(m_selectedRemote.has_value());
}

void MountDialog::refreshDriveBox() {
    if (!m_windows)
        return;
    // The same box serves both kinds of target: drives that can hold a folder, or letters the
    // mount can take.
    const QStringList &entries = m_folderTarget ? m_localDrives : m_letterChoices;
    m_driveBox->setFixedWidth(m_folderTarget ? 120 : 250);
    m_driveBox->clear();
    for (const QString &entry : entries) {
        const QString label = m_driveLabels.value(entry);
        m_driveBox->addItem(label.isEmpty() ? entry : entry + QLatin1Char(' ') + label, entry);
    }
    // Without a choice so far the first entry becomes the selection, so the box and the value used
    // for saving agree.
    if (!m_selectedDrive && !entries.isEmpty())
        m_selectedDrive = entries.first();
    // A selected drive that is not in the list leaves the box blank, but m_selectedDrive keeps it,
    // and that member is what decideMountPoint() reads.
    m_driveBox->setCurrentIndex(m_selectedDrive ? entries.indexOf(*m_selectedDrive) : -1);
}

// The row exists for Windows servers only. It ends with refreshDriveBox(), because switching
// between letter and folder also changes the entries on offer.
void MountDialog::refreshTargetRow() {
    if (!m_windows)
        return;
    m_folderTargetBox->setChecked(m_folderTarget);
    for (QWidget *widget :
         {static_cast<QWidget *>(m_winTargetPath), static_cast<QWidget *>(m_browseTarget),
          static_cast<QWidget *>(m_winFolderName)})
        widget->setVisible(m_folderTarget);
    m_folderRequired->setVisible(m_folderTarget && m_winFolderName->text().isEmpty());
    refreshDriveBox();
}

void MountDialog::refreshAdvanced() {
    const AppLocalizations texts = AppLocalizations::of();
    m_advancedToggle->setText(m_advancedShown ? texts.hideAdvancedOptions()
                                              : texts.showAdvancedOptions());
    m_advanced->setVisible(m_advancedShown);
    // Without types from the server the row is hidden rather than shown empty;
    // takeServerMountTypes() calls this method again once they are there.
    const bool hasTypes = !m_options.mountTypes.isEmpty();
    m_mountTypeLabel->setVisible(hasTypes);
    m_mountTypeBox->setVisible(hasTypes);
    m_mountTypeBox->clear();
    m_mountTypeBox->addItems(m_options.mountTypes);
    // indexOf() gives -1 for a type that is not on offer, which leaves the box blank while the
    // selected value itself stays.
    m_mountTypeBox->setCurrentIndex(m_options.mountTypes.indexOf(m_options.selectedMountType));
    m_cacheModeBox->clear();
    m_cacheModeBox->addItems(m_options.cacheModes);
    m_cacheModeBox->setCurrentIndex(m_options.cacheModes.indexOf(m_options.selectedCacheMode));
}

QString MountDialog::cacheMaxSizeHint() const {
    return m_cacheMaxSizeHint->text();
}
QString MountDialog::cacheMaxAgeHint() const {
    return m_cacheMaxAgeHint->text();
}
QString MountDialog::dirCacheTimeHint() const {
    return m_dirCacheTimeHint->text();
}

void MountDialog::refreshHints() {
    const AppLocalizations texts = AppLocalizations::of();
    QString size = QStringLiteral("* ") + texts.cacheMaxSizeDescription();
    // For -1 the size in parentheses is left out; spaces around the number do not matter. Other
    // texts are passed to sizeHint() as typed.
    if (m_cacheMaxSize->text().trimmed() != QLatin1String("-1"))
        size +=
            QStringLiteral(" (") + MountValues::sizeHint(m_cacheMaxSize->text()) + QLatin1Char(')');
    m_cacheMaxSizeHint->setText(size);
    auto minutes = [&](const QString &text) {
        const QString value = MountValues::minutesHint(text);
        // A text that is no duration has no minutes to show: the hint says so instead.
        const QString inParentheses =
            value.isEmpty() ? texts.notADuration() : value + QLatin1Char(' ') + texts.minutes();
        return QStringLiteral("* ") + texts.cacheDurationDescription() + QStringLiteral(" (") +
               inParentheses + QLatin1Char(')');
    };
    m_cacheMaxAgeHint->setText(minutes(m_cacheMaxAge->text()));
    m_dirCacheTimeHint->setText(minutes(m_dirCacheTime->text()));
}

void MountDialog::setLoading(bool loading) {
    m_loading = loading;
    m_stack->setCurrentIndex(loading ? 1 : 0);
    Q_EMIT stateChanged();
}

// Only the first call has an effect, so a click on Cancel right after Escape does nothing. The
// flag is set before the layer closes, so whatever runs during the closing already sees the dialog
// as closed.
void MountDialog::closeWith(bool result) {
    if (m_closed)
        return;
    m_closed = true;
    if (DialogOverlay *layer = overlay())
        layer->close(result ? QVariant(true) : QVariant());
}

void MountDialog::alert(const QString &title, const QString &message) {
    // A coroutine may get here after the user has closed the dialog; the message is then dropped,
    // as there is nothing left to show it on.
    if (m_closed)
        return;
    showAlertDialog(this, title, message, AppLocalizations::of().ok());
}

// ---- What the user does ---------------------------------------------------------------------

QString MountDialog::remotePath() const {
    return m_remotePath->text();
}
QString MountDialog::targetPath() const {
    return targetPathField()->text();
}
QString MountDialog::folderName() const {
    return folderNameField()->text();
}

void MountDialog::selectRemote(const QString &name) {
    if (name.isEmpty())
        return;
    m_filling = true;
    m_selectedRemote = name;
    // The old path belonged to the previous remote and need not exist in the new one.
    m_remotePath->setText(QString());
    if (m_windows)
        m_winFolderName->setText(name);
    else if (!m_folderNameEdited)
        m_folderName->setText(name);
    m_filling = false;
    refreshRemoteBox();
    Q_EMIT stateChanged();
}

// Switches between a drive letter and a folder on a drive as the target. Both ways put new values
// in the drive and the path, so an earlier choice is not restored when the user switches back.
void MountDialog::setFolderTarget(bool on) {
    if (!m_windows)
        return;
    m_folderTarget = on;
    if (on) {
        QString drive = m_localDrives.value(0);
        QString path;
        // Proposes the folder that the first panel shows, provided that panel is on a local drive;
        // otherwise the first drive and its top are used.
        if (mountScreenHooks().currentRemoteAndPath)
            if (const auto local = mountScreenHooks().currentRemoteAndPath(0)) {
                if (m_localDrives.contains(local->first)) {
                    drive = local->first;
                    path = local->second;
                }
            }
        // The drive is kept without its "/", since the path field starts with one. A panel at
        // "D:/" and "music/live" gives the drive "D:" and the path "/music/live"; an empty path
        // gives "/".
        if (drive.endsWith(QLatin1Char('/')))
            drive.chop(1);
        m_selectedDrive = drive;
        m_winTargetPath->setText(QLatin1Char('/') + path);
    } else {
        m_selectedDrive = MountTarget::autoLetter();
        m_winTargetPath->setText(QString());
    }
    refreshTargetRow();
    Q_EMIT stateChanged();
}

void MountDialog::selectDrive(const QString &drive) {
    m_selectedDrive = drive;
    Q_EMIT stateChanged();
}

void MountDialog::setAdvancedShown(bool shown) {
    m_advancedShown = shown;
    refreshAdvanced();
    Q_EMIT stateChanged();
}

QCoro::Task<void> MountDialog::browseRemotePath() {
    if (!m_selectedRemote)
        co_return;
    QPointer<MountDialog> self(this);
    // pick() takes its strings by value, so they stay valid even if this dialog goes away while
    // the picker is open.
    auto pick = BrowseFolderSelectDialog::pick(this, *m_selectedRemote, m_remotePath->text());
    // No value means the user cancelled and the field stays. An empty string is a real answer, the
    // top of the remote, and clears the field.
    const std::optional<QString> chosen = co_await std::move(pick);
    if (!self || !chosen)
        co_return;
    // As listed: no "/" in front (see fillNewMountValues).
    m_remotePath->setText(*chosen);
    Q_EMIT stateChanged();
}

QCoro::Task<void> MountDialog::browseTargetPath() {
    if (!m_selectedDrive)
        co_return;
    QPointer<MountDialog> self(this);
    auto pick = BrowseFolderSelectDialog::pick(this, *m_selectedDrive, m_winTargetPath->text());
    const std::optional<QString> chosen = co_await std::move(pick);
    if (!self || !chosen)
        co_return;
    // The picker answers without a leading "/", which this field shows: "music" becomes "/music"
    // and the top of the drive becomes "/".
    m_winTargetPath->setText(QLatin1Char('/') + *chosen);
    Q_EMIT stateChanged();
}

// ---- Saving ----------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> MountDialog::decideMountPoint() {
    // Gives the place to mount at, or nothing when the user was already told why there is none or
    // the dialog is gone. save() therefore shows no message of its own for an empty answer.
    QPointer<MountDialog> self(this);
    const AppLocalizations texts = AppLocalizations::of();
    if (m_windows) {
        if (m_folderTarget) {
            const QString name = m_winFolderName->text();
            if (name.trimmed().isEmpty()) {
                alert(texts.validationError(), texts.mountFolderNameRequired());
                co_return std::nullopt;
            }
            co_return MountTarget::windowsFolderMountPoint(m_selectedDrive.value_or(QString()),
                                                           m_winTargetPath->text(), name);
        }
        const QString letter = m_selectedDrive.value_or(MountTarget::autoLetter());
        // A letter chosen by the user is returned as it is; only the automatic choice goes on to
        // look for a free one.
        if (letter != MountTarget::autoLetter())
            co_return letter;
        // Asked again now, because a letter that was free when the dialog opened may have been
        // taken since.
        auto compute = computeFreeDriveLetters();
        co_await std::move(compute);
        if (!self)
            co_return std::nullopt;
        // Two, not one: the last free letter is often taken by the time the mount starts.
        if (m_freeLetters.size() < 2) {
            alert(texts.error(), texts.noAvailableDriveLetterForMount());
            co_return std::nullopt;
        }
        // Takes the last of the free letters: of E, F and G it is G.
        co_return m_freeLetters.last();
    }

    const QString folder = MountTarget::posixMountPoint(m_targetPath->text(), m_folderName->text());
    auto inspect = MountFolder::inspect(folder, m_internal);
    const MountFolder::State state = co_await std::move(inspect);
    if (!self)
        co_return std::nullopt;
    // The folder of the mount being edited may be in use by that very mount.
    const bool ownFolder = m_editedMount && m_editedMount->mountPoint.valueOr(QString()) == folder;
    // A mount over files would hide them, so a folder with content is refused, unless it is the
    // edited mount's own, whose content may be that of the running mount.
    if (state == MountFolder::State::notEmpty && !ownFolder) {
        alert(texts.error(), texts.mountFolderExistsAndNotEmpty());
        co_return std::nullopt;
    }
    // When the state cannot be found out, the folder is treated like a full one and refused, again
    // except for the edited mount's own.
    if (state == MountFolder::State::unknown && !ownFolder) {
        alert(texts.error(), texts.mountFolderCheckFailed(folder));
        co_return std::nullopt;
    }
    // A missing folder is created before the row is written, so a mount point that cannot be made
    // stops the saving. The folder stays if writing the row fails afterwards.
    if (state == MountFolder::State::absent) {
        auto create = MountFolder::create(folder);
        const API::Outcome created = co_await std::move(create);
        if (!self)
            co_return std::nullopt;
        if (!created.ok) {
            alert(texts.error(),
                  texts.failedToCreateMountFolder(folder) + QLatin1Char('\n') + created.error);
            co_return std::nullopt;
        }
    }
    co_return folder;
}

QCoro::Task<void> MountDialog::save(bool andMount) {
    // The first flag stops a second click while the coroutine waits. The second keeps the built-in
    // values from being saved over a row that has not been read yet.
    if (m_saving || m_loading)
        co_return;
    QPointer<MountDialog> self(this);
    const AppLocalizations texts = AppLocalizations::of();
    if (!m_selectedRemote || m_selectedRemote->isEmpty()) {
        alert(texts.remoteSelRequired(), texts.remoteSelRequiredDescription());
        co_return;
    }
    // The fields are copied before the first wait, so what the user types during the saving does
    // not get into this row.
    MountForm form;
    form.remoteName = m_selectedRemote;
    form.remotePath = m_remotePath->text();
    form.mountType = m_options.selectedMountType;
    form.volumeName = m_volumeName->text();
    form.networkMode = m_networkBox->isChecked();
    form.allowOther = m_allowOtherBox->isChecked();
    form.readOnly = m_readOnlyBox->isChecked();
    form.autoMount = m_autoMount;
    form.cacheMode = m_options.selectedCacheMode;
    form.cacheMaxSize = m_cacheMaxSize->text();
    form.cacheMaxAge = m_cacheMaxAge->text();
    form.dirCacheTime = m_dirCacheTime->text();
    form.filePerms = m_filePerms->text();
    form.dirPerms = m_dirPerms->text();
    // validate() answers with the message to show; an empty text means the form is fine.
    const QString invalid = form.validate(m_windows);
    if (!invalid.isEmpty()) {
        // The field at fault may be among the hidden advanced options, so they are opened before
        // the message appears.
        setAdvancedShown(true);
        alert(texts.validationError(), invalid);
        co_return;
    }

    // Set only after the checks that return early. Every return below has to clear it while the
    // dialog exists, or the buttons would stay without effect.
    m_saving = true;
    Q_EMIT stateChanged();
    auto decide = decideMountPoint();
    const std::optional<QString> mountPoint = co_await std::move(decide);
    if (!self)
        co_return;
    if (!mountPoint) {
        appLogError(QStringLiteral("Mount point is null or empty."));
        m_saving = false;
        Q_EMIT stateChanged();
        co_return;
    }

    // Copied into a local because it is needed after later waits, when the dialog may already be
    // deleted.
    const bool edit = isEditMode();
    Mount row = form.toMount(MountConnectionKey::selected(), *mountPoint, m_windows);
    bool saved = false;
    QString failure;
    std::exception_ptr error;
    try {
        if (edit) {
            // Reached when the saved row was not loaded. The exception is caught below and shown
            // as a failed update, so nothing is written without an id.
            if (!m_editedMount || !m_editedMount->id.hasValue())
                throw std::runtime_error("Cannot update mount with null ID.");
            row.id = *m_editedMount->id.value();
            // The form knows neither the status nor the last error. They are carried over from the
            // loaded row, so an edit of the options does not reset them.
            row.status = m_editedMount->status.valueOr(MountStatus::configured);
            row.lastError = m_editedMount->lastError.valueOr(QString());
            logMountDialogEvent("click_update_mount_config");
            auto update = Mount::update(row);
            co_await std::move(update);
            saved = true;
        } else {
            // Looks for a row with the same configuration, remote, path and mount point first, so
            // saving the same mount twice does not add a second row.
            auto find = Mount::findByMountConfig(row.rcloneInfo.valueOr(QString()),
                                                 row.remoteName.valueOr(QString()),
                                                 row.remotePath.valueOr(QString()), *mountPoint);
            const std::optional<Mount> existing = co_await std::move(find);
            if (existing) {
                // Saved before: mounting again goes to that row.
                row.id = existing->id.valueOr(-1);
                saved = true;
            } else {
                logMountDialogEvent("click_save_mount_config");
                auto insert = Mount::insert(row);
                const qint64 id = co_await std::move(insert);
                // insert() can fail without throwing; a negative id says so, and the message then
                // has no further cause to add.
                if (id < 0) {
                    failure = texts.failedToSaveMountConfig();
                } else {
                    row.id = id;
                    saved = true;
                }
            }
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        failure = (edit ? texts.failedToUpdateMountConfig() : texts.failedToSaveMountConfig()) +
                  QStringLiteral(": ") + mountDialogErrorText(error);
    if (!saved) {
        // When the dialog has gone in the meantime, the failure is not shown, and no member is
        // touched.
        if (self) {
            m_saving = false;
            alert(texts.error(), failure);
            Q_EMIT stateChanged();
        }
        co_return;
    }
    // Done before the mount starts and without asking for the dialog, since the row is stored by
    // now whatever happens next.
    if (mountScreenHooks().rebuildTray)
        mountScreenHooks().rebuildTray();
    // Editing ends here even when mounting was asked for; only a new mount goes on to be started.
    if (!andMount || edit) {
        if (self) {
            m_saving = false;
            closeWith(true);
        }
        co_return;
    }

    // The window for the final message is chosen before the wait and held in a QPointer, since
    // mounting takes time and the window may be closed meanwhile. The test after the wait then
    // falls back to the current host.
    QPointer<QWidget> page = self ? alertHost() : DialogHost::host();
    // Mounting goes on even when the dialog has been closed; its progress then has no parent to
    // open over.
    auto mount = MountProgressDialog::mount(self ? this : nullptr, row);
    const MountOutcome outcome = co_await std::move(mount);
    if (!page)
        page = DialogHost::host();
    if (outcome.ok) {
        // On success the dialog closes first and the message appears on the window behind it, with
        // the mount point in its title.
        if (self) {
            m_saving = false;
            closeWith(true);
        }
        showAlertDialog(page, texts.mount() + QStringLiteral(" (") + *mountPoint + QLatin1Char(')'),
                        texts.mountSuccess(), texts.ok());
        co_return;
    }
    // The row stays saved: a second Save and mount finds it and mounts it again.
    QString message = texts.failedMount();
    if (!outcome.reason.isEmpty())
        message += QStringLiteral(":\n") + outcome.reason;
    // After a failure the dialog stays open with its values, and clearing the flag lets the user
    // change something and try again.
    if (self) {
        m_saving = false;
        Q_EMIT stateChanged();
    }
    showAlertDialog(page, texts.mount(), message, texts.ok());
}
