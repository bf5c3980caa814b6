/*
 * Lets the user pick a folder of one remote from a tree that is listed level by level. pick opens
 * the dialog inside a DialogOverlay and waits for the overlay's result, which accept and reject
 * both deliver through finish. Once the event loop runs, loadPath walks down to the initial path,
 * calling loadChildren for each level; expanding a folder by hand uses the same loadChildren. The
 * model's listed and loading states keep the two from fetching a folder twice. The dialog can be
 * destroyed during any wait, so the coroutines check a QPointer before touching members again.
 */
#include "gui/mounts/browse_folder_select_dialog.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/files/folder_listing.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/picker/remote_folder_tree_view.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/themed_icon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

QCoro::Task<std::optional<QString>>
BrowseFolderSelectDialog::pick(QWidget *context, QString remoteName, QString initPath) {
    BrowseFolderSelectDialog *dialog = open(context, remoteName, initPath);
    if (!dialog)
        co_return std::nullopt;
    // The overlay is fetched before the wait, so the dialog itself is not needed once it has
    // closed.
    DialogOverlay *layer = dialog->overlay();
    const QVariant value = co_await layer->finished();
    // An invalid value means the dialog was dismissed. An empty string is a valid answer, the
    // root, so the two must not be merged.
    if (!value.isValid())
        co_return std::nullopt;
    co_return value.toString();
}

BrowseFolderSelectDialog *BrowseFolderSelectDialog::open(QWidget *context,
                                                         const QString &remoteName,
                                                         const QString &initPath) {
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new BrowseFolderSelectDialog(remoteName, initPath);
    auto *layer = new DialogOverlay(dialog, false);
    layer->open(host);
    return dialog;
}

BrowseFolderSelectDialog::BrowseFolderSelectDialog(QString remoteName, QString initPath,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_remoteName(std::move(remoteName))
    , m_initPath(std::move(initPath)) {
    setObjectName(QStringLiteral("browseFolderSelectDialog"));
    // Lets the dialog itself hold the keyboard focus, so that keyPressEvent can receive Escape.
    setFocusPolicy(Qt::StrongFocus);

    m_root = FileItem::make(true, QString(), QString(), QStringLiteral("/"), QString(), -1);
    m_root->ID = QString();
    m_root->Remote = m_remoteName;
    // The root is the selection from the start, so OK without any tap returns the root.
    m_selected = m_root;

    m_title = CustomDialog::makeTitleLabel(QString());
    auto *close = new CustomIconButton(
        false, [this] { reject(); }, ThemedIcon::icon(QStringLiteral("close")));
    close->setObjectName(QStringLiteral("closeButton"));
    setLocalizedToolTip(close, [] { return AppLocalizations::of().close(); });
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_title, 1);
    titleLayout->addWidget(close, 0, Qt::AlignTop);

    m_model = new RemoteFolderTreeModel(this);
    m_model->setRoot(m_root);
    m_view = new RemoteFolderTreeView;
    m_view->setObjectName(QStringLiteral("folderTree"));
    m_view->setModel(m_model);
    // A tap selects without listing; the expand arrow lists a folder not listed yet.
    connect(m_view, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (const FileItemPtr folder = m_model->itemAt(index))
            onFolderSelected(folder);
    });
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        const FileItemPtr folder = m_model->itemAt(index);
        // loadChildren expands the folder it has just filled, which lands here again; the listed
        // test keeps that from starting another load.
        if (folder && !m_model->isListed(*folder) && !m_model->isLoading(*folder)) {
            auto task = loadChildren(folder);
            Q_UNUSED(task);
        }
    });

    m_cancel = new CustomFilledButton(QString(), [this] { reject(); });
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_ok = new CustomFilledButton(QString(), [this] { accept(); });
    m_ok->setObjectName(QStringLiteral("okButton"));

    auto *frame = new CustomDialog(titleRow, new CustomContainerInDlg(500, 500, 6, m_view),
                                   {m_cancel, m_ok}, 25, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    // The title and both buttons were created with empty texts; this fills them in.
    retranslate();
    m_model->setChosenPath(m_root->Path);

    // Runs only after the constructor has returned to the event loop, by which time open can have
    // placed the dialog in its overlay. With this as the context object, the call is dropped if
    // the dialog is gone by then.
    QTimer::singleShot(0, this, [this] {
        // The lambda captures nothing and takes its values as parameters: a coroutine keeps copies
        // of its parameters, while captures would die with the lambda object at the first
        // suspension.
        auto run = [](QPointer<BrowseFolderSelectDialog> self, QString path) -> QCoro::Task<void> {
            auto load = self->loadPath(path);
            co_await std::move(load);
            if (!self)
                co_return;
            // Set however the walk ended, so it says that the walk is over, not that the path was
            // found.
            self->m_pathLoaded = true;
            Q_EMIT self->stateChanged();
        };
        auto task = run(QPointer(this), m_initPath);
        Q_UNUSED(task);
    });
}

BrowseFolderSelectDialog::~BrowseFolderSelectDialog() = default;

DialogOverlay *BrowseFolderSelectDialog::overlay() const {
    // The overlay is found through the parent, so this is null as long as the dialog is not a
    // direct child of one.
    return qobject_cast<DialogOverlay *>(parentWidget());
}

void BrowseFolderSelectDialog::retranslate() {
    const AppLocalizations texts = AppLocalizations::of();
    m_title->setText(texts.selectFolder());
    m_cancel->setText(texts.cancel());
    m_ok->setText(texts.ok());
}

void BrowseFolderSelectDialog::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void BrowseFolderSelectDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QCoro::Task<void> BrowseFolderSelectDialog::loadChildren(FileItemPtr folder) {
    if (!folder || m_model->isListed(*folder))
        co_return;
    QPointer<BrowseFolderSelectDialog> self(this);
    QPointer<RemoteFolderTreeModel> model(m_model);
    if (m_model->isLoading(*folder)) {
        // A tap on the arrow during the opening walk: wait for that listing.
        while (model && model->isLoading(*folder)) {
            auto finished = nextSignal(model.data(), &RemoteFolderTreeModel::loadingFinished);
            co_await std::move(finished);
        }
        co_return;
    }
    m_listedOrder.append(folder->Path);
    // Marked before the wait, so that a second call for the same folder meanwhile takes the
    // waiting branch above.
    m_model->setLoading(folder, true);
    Q_EMIT stateChanged();
    FetchChildOptions options;
    options.context = AppContext::instance();
    auto fetch = fetchChildFileItems(folder, true, options);
    const QList<FileItemPtr> children = co_await std::move(fetch);
    if (!self)
        co_return;
    m_model->setChildren(folder, children);
    m_model->setLoading(folder, false);
    // Comes after the children are set and the loading mark is cleared, because expanding triggers
    // the expanded handler, which checks both states.
    m_view->expand(m_model->indexOf(folder));
    Q_EMIT stateChanged();
}

QCoro::Task<void> BrowseFolderSelectDialog::loadPath(QString path) {
    QPointer<BrowseFolderSelectDialog> self(this);
    QStringList segments = path.split(QLatin1Char('/'));
    // A leading slash yields an empty first segment: "/a/b" splits into "", "a", "b" and leaves
    // "a", "b". An empty path leaves no segments, so only the root is listed.
    if (!segments.isEmpty() && segments.first().isEmpty())
        segments.removeFirst();
    FileItemPtr current = m_root;
    auto first = loadChildren(current);
    co_await std::move(first);
    // A name can only be looked up once its parent is listed. For "a/b" the root is listed, "a" is
    // found in it and listed, then "b" is found and listed as well.
    for (const QString &segment : segments) {
        if (!self)
            co_return;
        const std::optional<QList<FileItemPtr>> children = m_model->childrenOf(*current);
        if (!children) {
            appLogDebug(QStringLiteral("children is null"));
            co_return;
        }
        FileItemPtr next;
        for (const FileItemPtr &child : *children) {
            if (child->Name == segment) {
                next = child;
                break;
            }
        }
        // A missing segment ends the walk without selecting the part that was found; the levels
        // listed so far stay open.
        if (!next) {
            appLogDebug(QStringLiteral("item not found: ") + segment);
            co_return;
        }
        current = next;
        auto load = loadChildren(current);
        co_await std::move(load);
    }
    // self is tested first, as m_root must not be read once the dialog is gone.
    if (self && current != m_root)
        onFolderSelected(current);
}

void BrowseFolderSelectDialog::onFolderSelected(const FileItemPtr &folder) {
    if (!folder)
        return;
    m_selected = folder;
    m_model->setChosenPath(folder->Path);
    Q_EMIT stateChanged();
}

void BrowseFolderSelectDialog::accept() {
    QString path = m_selected ? m_selected->Path : QString();
    // The result is relative to the remote: "/a/b" becomes "a/b", and a lone "/" becomes the empty
    // string.
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    finish(path);
}

void BrowseFolderSelectDialog::reject() {
    finish(QVariant());
}

void BrowseFolderSelectDialog::finish(const QVariant &result) {
    // Only the first answer counts; a later click or Escape must not close the overlay again with
    // another value.
    if (m_finished)
        return;
    m_finished = true;
    if (DialogOverlay *layer = overlay())
        layer->close(result);
}
