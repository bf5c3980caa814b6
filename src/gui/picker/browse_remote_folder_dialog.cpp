/*
 * Lets the user pick a remote and then a folder, or a file in it, and hands the choice back as a
 * FileItemPtr, null when cancelled. Choosing a remote gives the tree a new root; loadPath() then
 * walks down to a start path, listing one level at a time, and onFolderSelected() fills the file
 * table when a file is wanted. Listings are coroutines that can end after the user has moved on,
 * so tree work is checked against m_generation and file listings against m_fileListRequest.
 * Changes of state go through rebuild(), which brings the widgets in line with the members.
 */
#include "gui/picker/browse_remote_folder_dialog.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
#include "core/base/path_helpers.h"
#include "core/files/folder_listing.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/picker/picker_local_roots.h"
#include "gui/picker/picker_remote_list_model.h"
#include "gui/picker/remote_folder_tree_model.h"
#include "gui/picker/remote_folder_tree_view.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_container_in_dlg.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/custom_icon_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/localized_tool_tip.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {

// In pixels. Remotes and folders side by side come to 250 + 20 + 450 = 720; the file area adds 20
// + 450 and makes it 1190.
constexpr int kAreaHeight = 480;
constexpr int kRemoteAreaWidth = 250;
constexpr int kFolderAreaWidth = 450;
constexpr int kFileAreaWidth = 450;
constexpr int kAreaGap = 20;
constexpr int kLabelGap = 10;
constexpr int kToastMs = 5000;

QString withColon(const QString &text) {
    return text + QLatin1Char(':');
}

// Label and box share one widget, so hiding the column hides a whole area, as rebuild() does with
// the files. The column has no parent until the caller puts it into a layout.
QWidget *areaColumn(QLabel *label, QWidget *content, int width) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(label);
    layout->addSpacing(kLabelGap);
    layout->addWidget(new CustomContainerInDlg(width, kAreaHeight, 6, content));
    return column;
}

QLabel *areaLabel() {
    auto *label = new QLabel;
    QFont font = label->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

} // namespace

QCoro::Task<FileItemPtr> BrowseRemoteFolderDialog::pick(Arguments arguments, QWidget *context) {
    QPointer<QWidget> guard(context);
    const QList<RemoteItem> roots = co_await picker_local_roots::load();
    // The context may have been destroyed while the roots were loading. Its raw pointer is only
    // compared with null here: set, but with an empty guard, means the widget died, while a
    // context that was null from the start may go on.
    if (context && !guard)
        co_return FileItemPtr{};
    BrowseRemoteFolderDialog *dialog = open(std::move(arguments), roots, context);
    if (!dialog)
        co_return FileItemPtr{};
    // Taken before the wait, because the dialog may be gone once the layer has finished; after it
    // only the value is used.
    DialogOverlay *layer = dialog->overlay();
    const QVariant value = co_await layer->finished();
    co_return resultOf(value);
}

BrowseRemoteFolderDialog *BrowseRemoteFolderDialog::open(Arguments arguments,
                                                         const QList<RemoteItem> &localRoots,
                                                         QWidget *context) {
    // Looked up before anything is created, so without a host there is nothing to clean up and the
    // caller gets null.
    QWidget *host = DialogHost::hostFor(context);
    if (!host)
        return nullptr;
    auto *dialog = new BrowseRemoteFolderDialog(std::move(arguments), localRoots);
    auto *layer = new DialogOverlay(dialog, false);
    layer->open(host);
    return dialog;
}

// Cancelling closes the layer with an empty QVariant, which does not convert, so the caller sees a
// null item.
FileItemPtr BrowseRemoteFolderDialog::resultOf(const QVariant &value) {
    return value.canConvert<FileItemPtr>() ? value.value<FileItemPtr>() : FileItemPtr();
}

BrowseRemoteFolderDialog::BrowseRemoteFolderDialog(Arguments arguments,
                                                   const QList<RemoteItem> &localRoots,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_arguments(std::move(arguments)) {
    // Copied on purpose: the path is rewritten for the dialog's list and the caller's roots stay
    // as they are.
    for (RemoteItem root : localRoots) {
        // "/" with a start folder "/home/ann" walks down from "/" as "home/ann".
        root.path = removeLeadingSlash(root.path);
        m_localRoots.append(root);
    }
    // Local roots first, then the shared remotes. A row of the list is used as an index into
    // m_remoteItems by selectRemote(), so model and list must be filled from the same items in the
    // same order.
    m_remoteItems = m_localRoots;
    m_remoteItems.append(FetchRemoteList::instance()->remoteItemList());
    m_selectedRemote = m_arguments.remoteItem;

    buildUi();
    m_remoteModel->setRemotes(m_remoteItems);
    // Without a remote in the arguments m_rootFolder stays null, and loadPath() then returns at
    // once.
    if (m_selectedRemote) {
        m_remoteModel->setSelectedRow(m_remoteModel->rowOf(*m_selectedRemote));
        m_rootFolder = makeRootFolder(*m_selectedRemote);
        m_treeModel->setRoot(m_rootFolder);
    }
    retranslate();
    rebuild();
    // Opened right after start the shared list may still be loading: show it once it arrives.
    connect(FetchRemoteList::instance(), &FetchRemoteList::changed, this,
            &BrowseRemoteFolderDialog::refreshRemotes);
    // Runs from the event loop, when open() has already put the dialog on its layer; if the dialog
    // is deleted first, the call is dropped.
    QTimer::singleShot(0, this, &BrowseRemoteFolderDialog::startUp);
}

void BrowseRemoteFolderDialog::refreshRemotes() {
    FetchRemoteList *list = FetchRemoteList::instance();
    // While the shared list is loading or has failed, the remotes already shown stay.
    if (list->state() != RemoteListState::success)
        return;
    QList<RemoteItem> items = m_localRoots;
    items.append(list->remoteItemList());
    if (items == m_remoteItems)
        return;
    m_remoteItems = items;
    m_remoteModel->setRemotes(m_remoteItems);
    // Looked up again by item because rows can shift: with one local root and remotes a and c, c
    // is row 2, and row 3 once b arrives between them. The tree and the chosen folder are not
    // touched.
    m_remoteModel->setSelectedRow(m_selectedRemote ? m_remoteModel->rowOf(*m_selectedRemote) : -1);
    Q_EMIT stateChanged();
}

BrowseRemoteFolderDialog::~BrowseRemoteFolderDialog() {
    // Listings still under way find the dialog gone and drop their answers.
    ++m_generation;
}

DialogOverlay *BrowseRemoteFolderDialog::overlay() const {
    // Null when the dialog was built without open() and has no overlay as its parent; finish()
    // checks for that.
    return qobject_cast<DialogOverlay *>(parentWidget());
}

FileItemPtr BrowseRemoteFolderDialog::makeRootFolder(const RemoteItem &remote) const {
    FileItemPtr root =
        FileItem::make(true, QString(), QString(), QStringLiteral("/"), QString(), -1);
    root->ID = QString();
    root->Remote = remote.remoteName;
    // A copy of its own, so the root stays valid when refreshRemotes() replaces the list the
    // remote came from.
    root->remoteItem = std::make_shared<RemoteItem>(remote);
    return root;
}

// Creates each widget once and wires it up. Texts stay empty until retranslate() and the state
// unset until rebuild(), so the constructor calls both afterwards.
void BrowseRemoteFolderDialog::buildUi() {
    setObjectName(QStringLiteral("browseRemoteFolderDialog"));
    // The remote list and the file table refuse focus; the dialog can take it, so that Escape
    // reaches keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);

    m_titleLabel = CustomDialog::makeTitleLabel(QString());
    m_titleLabel->setWordWrap(false);
    // A heavier cross than the line icon: at this size the thin one faded into the dark fill.
    QPixmap cross(48, 48);
    cross.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into an icon.
        QPainter painter(&cross);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 12), QPointF(36, 36));
        painter.drawLine(QPointF(36, 12), QPointF(12, 36));
    }
    auto *closeButton = new CustomIconButton(
        false, [this] { reject(); }, QIcon(cross));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    setLocalizedToolTip(closeButton, [] { return AppLocalizations::of().close(); });
    auto *titleRow = new QWidget;
    auto *titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->addWidget(m_titleLabel, 1);
    titleLayout->addWidget(closeButton, 0, Qt::AlignTop);

    // Remotes.
    m_remoteModel = new PickerRemoteListModel(this);
    m_remoteView = new QListView;
    m_remoteView->setObjectName(QStringLiteral("remoteList"));
    m_remoteView->setModel(m_remoteModel);
    m_remoteView->setItemDelegate(PickerRemoteListModel::createDelegate(m_remoteView));
    m_remoteView->setUniformItemSizes(true);
    // Qt's own selection is off here; the chosen row is the one given to the model with
    // setSelectedRow().
    m_remoteView->setSelectionMode(QAbstractItemView::NoSelection);
    m_remoteView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_remoteView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_remoteView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_remoteView->setMouseTracking(true);
    m_remoteView->setFrameShape(QFrame::NoFrame);
    m_remoteView->setFocusPolicy(Qt::NoFocus);
    m_remoteView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(m_remoteView, &QListView::clicked, this,
            [this](const QModelIndex &index) { selectRemote(index.row()); });

    // Folders.
    m_treeModel = new RemoteFolderTreeModel(this);
    m_treeView = new RemoteFolderTreeView;
    m_treeView->setObjectName(QStringLiteral("folderTree"));
    m_treeView->setModel(m_treeModel);
    connect(m_treeView, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        const FileItemPtr folder = m_treeModel->itemAt(index);
        // The signal also comes from the expand() calls in loadTreeChildren(). By then the folder
        // is listed, so this test keeps them from starting another listing.
        if (folder && !m_treeModel->isListed(*folder) && !m_treeModel->isLoading(*folder)) {
            // A QCoro task starts at once and runs on when its object is dropped, so nothing has
            // to keep it.
            auto task = loadTreeChildren(folder);
            Q_UNUSED(task);
        }
    });
    connect(m_treeView, &QTreeView::clicked, this, [this](const QModelIndex &index) {
        if (const FileItemPtr folder = m_treeModel->itemAt(index))
            onFolderSelected(folder, true);
    });
    m_pleaseSelectLabel = new QLabel;
    m_pleaseSelectLabel->setAlignment(Qt::AlignCenter);
    m_pleaseSelectLabel->setWordWrap(true);
    // rebuild() picks the pages by number: 0 is the hint, 1 the tree. Keep the order of the two
    // addWidget() calls.
    m_folderStack = new QStackedWidget;
    m_folderStack->addWidget(m_pleaseSelectLabel);
    m_folderStack->addWidget(m_treeView);

    // Files.
    m_fileModel = new PickerFileTableModel(this);
    m_fileView = new QTableView;
    m_fileView->setObjectName(QStringLiteral("fileTable"));
    m_fileView->setModel(m_fileModel);
    m_fileView->setSelectionMode(QAbstractItemView::NoSelection);
    m_fileView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fileView->setShowGrid(false);
    m_fileView->setWordWrap(false);
    m_fileView->setMouseTracking(true);
    m_fileView->setFrameShape(QFrame::NoFrame);
    m_fileView->setFocusPolicy(Qt::NoFocus);
    m_fileView->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_fileView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_fileView->setIconSize(QSize(20, 20));
    m_fileView->verticalHeader()->hide();
    m_fileView->verticalHeader()->setDefaultSectionSize(30);
    QHeaderView *header = m_fileView->horizontalHeader();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 shows no arrow, which stands for the default order of a fresh listing.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    // Name and date get fixed room (the name can be widened, the table then scrolls sideways);
    // type and size share the rest.
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setSectionResizeMode(PickerFileTableModel::typeColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(PickerFileTableModel::sizeColumn, QHeaderView::Stretch);
    header->resizeSection(PickerFileTableModel::nameColumn, 176);
    header->resizeSection(PickerFileTableModel::dateModifiedColumn, 138);
    // Holds for the stretched columns too: of 450 pixels, 176 + 138 = 314 go to name and date,
    // which leaves at most 136, or 68 each, for type and size.
    header->setMinimumSectionSize(60);
    connect(header, &QHeaderView::sectionClicked, this, &BrowseRemoteFolderDialog::onHeaderClicked);
    connect(m_fileView, &QTableView::clicked, this, [this](const QModelIndex &index) {
        if (const FileItemPtr file = m_fileModel->itemAt(index.row()))
            selectFileItem(file);
    });
    auto *spinnerBox = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new CircularProgressIndicator(36), 0, Qt::AlignCenter);
    // Page 0 is the table and page 1 the spinner, again chosen by number in rebuild().
    m_fileStack = new QStackedWidget;
    m_fileStack->addWidget(m_fileView);
    m_fileStack->addWidget(spinnerBox);

    m_remoteLabel = areaLabel();
    m_folderLabel = areaLabel();
    m_fileLabel = areaLabel();
    auto *areas = new QWidget;
    auto *areasLayout = new QHBoxLayout(areas);
    areasLayout->setContentsMargins(0, 0, 0, 0);
    areasLayout->setSpacing(kAreaGap);
    areasLayout->addWidget(areaColumn(m_remoteLabel, m_remoteView, kRemoteAreaWidth));
    areasLayout->addWidget(areaColumn(m_folderLabel, m_folderStack, kFolderAreaWidth));
    m_fileColumn = areaColumn(m_fileLabel, m_fileStack, kFileAreaWidth);
    areasLayout->addWidget(m_fileColumn);

    m_cancelButton = new CustomFilledButton(QString(), [this] { reject(); });
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_okButton = new CustomFilledButton(
        QString(), [this] { accept(); }, false);
    m_okButton->setObjectName(QStringLiteral("okButton"));

    auto *frame = new CustomDialog(titleRow, areas, {m_cancelButton, m_okButton}, 25, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // Run once now and again at each theme change, since palettes and style sheet hold fixed
    // colours. The labels it touches must exist before the first run.
    auto applyColors = [this] {
        const ThemeData &theme = Theme::instance()->data();
        for (QLabel *label : {m_remoteLabel, m_folderLabel, m_fileLabel}) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, theme.colors.onSurface);
            label->setPalette(p);
        }
        QPalette p = m_pleaseSelectLabel->palette();
        p.setColor(QPalette::WindowText, theme.inputLabelColor);
        m_pleaseSelectLabel->setPalette(p);
        const ColorScheme &c = theme.colors;
        // HexArgb writes the alpha as well; without it the hover colour, 60 of 255, would turn
        // solid.
        m_fileView->setStyleSheet(
            QStringLiteral("QTableView { background: transparent; color: %1; }"
                           "QTableView::item { padding-left: 4px; padding-right: 6px; }"
                           "QTableView::item:hover { background: %2; }"
                           "QHeaderView { background: transparent; }"
                           "QHeaderView::section { background: transparent; color: %1;"
                           " border: none; border-bottom: 1px solid %3; padding: 4px; }")
                .arg(c.onSurface.name(QColor::HexArgb),
                     ColorScheme::withAlpha(c.secondary, 60).name(QColor::HexArgb),
                     theme.dividerColor.name(QColor::HexArgb)));
    };
    applyColors();
    connect(Theme::instance(), &Theme::changed, this, applyColors);
}

void BrowseRemoteFolderDialog::retranslate() {
    const auto texts = AppLocalizations::of();
    // A title given by the caller wins in every language; only the default one is translated.
    m_titleLabel->setText(m_arguments.title.value_or(texts.selectRemoteAndFolder()));
    m_remoteLabel->setText(withColon(texts.remote()));
    m_folderLabel->setText(withColon(texts.folder()));
    m_fileLabel->setText(withColon(texts.file()));
    m_pleaseSelectLabel->setText(texts.pleaseSelectARemote());
    m_cancelButton->setText(texts.cancel());
    m_okButton->setText(texts.ok());
    m_fileModel->retranslate();
}

void BrowseRemoteFolderDialog::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void BrowseRemoteFolderDialog::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        reject();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BrowseRemoteFolderDialog::isOkEnabled() const {
    return (m_arguments.selectFile && m_selectedFile) || m_selectedFolder;
}

// The start path is selected with userSelected false, so a file picker opens with this area hidden
// until the user clicks a folder or picks a remote.
bool BrowseRemoteFolderDialog::isFileAreaShown() const {
    return m_arguments.selectFile && m_userSelected;
}

// Path walks are counted, not flagged, because a new one can begin before an outdated one has
// wound up.
bool BrowseRemoteFolderDialog::isIdle() const {
    return m_pathWalks == 0 && !m_treeModel->isAnyLoading() && !m_isFileListLoading;
}

// Sets everything that depends on the state from the members alone, so it can be called at any
// time and repeatedly. Code that changes the chosen remote, folder or file, or a loading flag,
// calls it afterwards.
void BrowseRemoteFolderDialog::rebuild() {
    m_folderStack->setCurrentIndex(m_selectedRemote ? 1 : 0);
    m_fileStack->setCurrentIndex(m_isFileListLoading ? 1 : 0);
    m_fileView->horizontalHeader()->setSectionsClickable(!m_isFileListLoading);
    const bool showFiles = isFileAreaShown();
    // Tests the column's own hidden flag relative to the dialog; isVisible() would be false for as
    // long as the dialog itself is not on screen.
    if (m_fileColumn->isVisibleTo(this) != showFiles) {
        m_fileColumn->setVisible(showFiles);
        fitInOverlay();
    }
    m_okButton->setEnabled(isOkEnabled());
    // An optional keeps "nothing chosen" apart from a chosen folder whose path is empty.
    m_treeModel->setChosenPath(m_selectedFolder ? std::optional(m_selectedFolder->Path)
                                                : std::nullopt);
    m_fileModel->setChosen(m_selectedFile);
    Q_EMIT stateChanged();
}

void BrowseRemoteFolderDialog::fitInOverlay() {
    QWidget *layer = parentWidget();
    if (!layer || !layer->isVisible())
        return;
    // The layer sizes its content once; the file area changes the width afterwards.
    layout()->activate();
    // Leaves 24 pixels free on each side: on a layer 1000 wide the box gets at most 952. The
    // layout was activated first so that sizeHint() already counts the column just shown or
    // hidden.
    const QRect available = layer->rect().adjusted(24, 24, -24, -24);
    QRect box(QPoint(), sizeHint().boundedTo(available.size()));
    box.moveCenter(layer->rect().center());
    setGeometry(box);
}

void BrowseRemoteFolderDialog::startUp() {
    if (m_selectedRemote) {
        const int row = m_remoteModel->rowOf(*m_selectedRemote);
        // Brings the chosen remote to the sixth place from the top: row 8 scrolls by 3 row
        // heights, so row 3 comes first. Rows 0 to 5 need no scrolling.
        if (row > 5)
            m_remoteView->verticalScrollBar()->setValue((row - 5) *
                                                        PickerRemoteListModel::kRowHeight);
    }
    QPointer<BrowseRemoteFolderDialog> self(this);
    // The lambda captures nothing and gets all it needs as parameters. It is destroyed when
    // startUp() returns while its coroutine is still waiting, and captures would go with it;
    // parameters live in the coroutine.
    auto run = [](QPointer<BrowseRemoteFolderDialog> self, int generation,
                  std::optional<QString> path) -> QCoro::Task<> {
        auto load = self->loadPath(path);
        co_await std::move(load);
        if (self && self->isCurrent(generation))
            self->scrollToSelectedFolder();
    };
    auto task = run(self, m_generation, m_arguments.initPath);
    Q_UNUSED(task);
}

void BrowseRemoteFolderDialog::selectRemote(int row) {
    if (row < 0 || row >= m_remoteItems.size())
        return;
    // Makes the listings of the previous remote outdated before the tree gets its new root, so
    // that a late answer cannot fill it with folders of the old one.
    ++m_generation;
    const RemoteItem remote = m_remoteItems.at(row);
    m_selectedRemote = remote;
    m_remoteModel->setSelectedRow(row);
    m_rootFolder = makeRootFolder(remote);
    m_treeModel->setRoot(m_rootFolder);
    m_selectedFolder.reset();
    m_pathWalkStop.reset();
    rebuild();

    const int generation = m_generation;
    // Deferred so that the new selection and the empty tree are in place first. Two quick picks
    // both queue a call, but the first finds its generation outdated and does nothing.
    QTimer::singleShot(0, this, [this, generation, path = remote.path] {
        if (!isCurrent(generation))
            return;
        auto run = [](QPointer<BrowseRemoteFolderDialog> self, int generation,
                      QString path) -> QCoro::Task<> {
            // The user picked the remote: a file picker shows the files of where it lands,
            // without a second click on the folder already chosen.
            auto load = self->loadPath(path, true);
            co_await std::move(load);
            if (self && self->isCurrent(generation))
                self->scrollToSelectedFolder();
        };
        auto task = run(QPointer(this), generation, path);
        Q_UNUSED(task);
    });
}

// Lists the root, then for each name in the path finds the child and lists that too. For
// "home/ann" it lists the root, home and ann, and then selects ann. Each step needs the answer of
// the one before, so the walk is strictly in order.
QCoro::Task<> BrowseRemoteFolderDialog::loadPath(std::optional<QString> path, bool byUser) {
    if (!m_rootFolder)
        co_return;
    QPointer<BrowseRemoteFolderDialog> self(this);
    const int generation = m_generation;
    // Lowered again below on each way out that leaves the dialog alive; otherwise isIdle() would
    // never be true again.
    ++m_pathWalks;
    m_pathWalkStop.reset();
    // Without a path only the root is listed. A leading slash would give an empty first segment
    // that matches no child, which is why the local roots have theirs removed.
    const QStringList segments =
        path && !path->isEmpty() ? path->split(QLatin1Char('/')) : QStringList();

    FileItemPtr current = m_rootFolder;
    auto load = loadTreeChildren(current);
    co_await std::move(load);
    bool found = true;
    for (const QString &segment : segments) {
        if (!self)
            co_return;
        // Leaves the loop instead of returning, so that m_pathWalks is still lowered.
        if (!isCurrent(generation))
            break;
        // No value means the folder was never listed, unlike an empty list, where the name is
        // simply missing. Only the missing name is recorded in m_pathWalkStop.
        const std::optional<QList<FileItemPtr>> children = m_treeModel->childrenOf(*current);
        if (!children) {
            found = false;
            break;
        }
        FileItemPtr next;
        for (const FileItemPtr &child : *children) {
            if (child->Name == segment) {
                next = child;
                break;
            }
        }
        if (!next) {
            current = kErrorFileItem;
            m_pathWalkStop = kErrorFileItem;
            found = false;
            break;
        }
        current = next;
        auto loadNext = loadTreeChildren(current);
        co_await std::move(loadNext);
    }
    if (!self)
        co_return;
    --m_pathWalks;
    if (!isCurrent(generation)) {
        // The selection now belongs to a newer walk, but isIdle() may have changed with the
        // counter, so listeners are told.
        Q_EMIT stateChanged();
        co_return;
    }
    // An absent path selects nothing, while an empty one selects the root itself. After a failed
    // walk no folder is chosen and only the widgets are refreshed.
    if (path && found)
        onFolderSelected(current, byUser && m_arguments.selectFile);
    else
        rebuild();
}

// Lists a folder once and expands it. The item is taken by value, so the shared pointer keeps it
// alive across the waits.
QCoro::Task<> BrowseRemoteFolderDialog::loadTreeChildren(FileItemPtr folder) {
    if (!folder)
        co_return;
    appLogDebug(QStringLiteral("loadChildren data.Remote = ") + folder->Remote.value_or(QString()));
    appLogDebug(QStringLiteral("loadChildren data.Path = ") + folder->Path);
    if (m_treeModel->isListed(*folder))
        co_return;
    // Refused without a remote, or when remote and path are both empty; an empty remote together
    // with a path goes through.
    if (!folder->Remote || (folder->Remote->isEmpty() && folder->Path.isEmpty())) {
        appLogDebug(QStringLiteral("loadTreeChildren: remote or path is empty"));
        co_return;
    }
    QPointer<BrowseRemoteFolderDialog> self(this);
    const int generation = m_generation;
    QPointer<RemoteFolderTreeModel> model(m_treeModel);
    if (m_treeModel->isLoading(*folder)) {
        // Someone else is listing it already (a click during a path walk): wait for that answer.
        while (model && isCurrent(generation) && model->isLoading(*folder)) {
            // The signal belongs to the whole model and may concern another folder, so the loop
            // looks at isLoading() again after each one.
            auto finished = nextSignal(model.data(), &RemoteFolderTreeModel::loadingFinished);
            co_await std::move(finished);
            if (!self)
                co_return;
        }
        if (self && isCurrent(generation))
            m_treeView->expand(m_treeModel->indexOf(folder));
        co_return;
    }
    // Set before the first wait, so that a second call for this folder joins the wait above
    // instead of asking the server again.
    m_treeModel->setLoading(folder, true);
    rebuild();

    FetchChildOptions options;
    options.context = AppContext::instance();
    auto fetch = fetchChildFileItems(folder, true, options);
    const QList<FileItemPtr> children = co_await std::move(fetch);
    // The dialog is tested first, as isCurrent() needs it alive. An outdated answer is dropped
    // whole.
    if (!self || !isCurrent(generation))
        co_return;
    // Children go in before the loading mark is cleared, so callers waiting for it find them in
    // place, and before expand(), whose signal would otherwise start another listing.
    m_treeModel->setChildren(folder, children);
    m_treeModel->setLoading(folder, false);
    m_treeView->expand(m_treeModel->indexOf(folder));
    rebuild();
}

void BrowseRemoteFolderDialog::onFolderSelected(const FileItemPtr &folder, bool userSelected) {
    if (!folder)
        return;
    appLogDebug(QStringLiteral("Selected folder: ") + folder->Name);
    appLogDebug(QStringLiteral("Selected folder path: ") + folder->Path);
    // The listing runs up to its first wait right here and calls rebuild() while the old folder is
    // still chosen; the rebuild() at the end then shows the new one.
    if (userSelected && m_arguments.selectFile) {
        auto task = loadListChildren(folder);
        Q_UNUSED(task);
    }
    m_userSelected = userSelected;
    m_selectedFolder = folder;
    rebuild();
}

// Fills the file table in one of two ways: without a sort it fetches the folder and uses the
// default order, with one it reorders the entries kept in m_fileList and asks the server only if
// that is empty.
QCoro::Task<>
BrowseRemoteFolderDialog::loadListChildren(FileItemPtr folder,
                                           std::optional<PickerFileTableModel::SortColumn> sort) {
    if (!folder) {
        appLogDebug(QStringLiteral("loadListChildren: selectedFolder is null"));
        co_return;
    }
    QPointer<BrowseRemoteFolderDialog> self(this);
    // The newest request wins. m_generation would not do here, because clicking another folder of
    // the same remote leaves it unchanged.
    const int request = ++m_fileListRequest;
    m_isFileListLoading = true;
    m_sort = sort;
    if (!sort)
        m_fileView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_fileModel->setRows({});
    rebuild();

    try {
        QList<FileItemPtr> entries;
        if (sort)
            entries = m_fileList;
        if (entries.isEmpty()) {
            FetchChildOptions options;
            options.filesOnly = true;
            options.context = AppContext::instance();
            entries = co_await fetchChildFileItems(folder, false, options);
        }
        if (sort) {
            entries.removeIf([](const FileItemPtr &entry) {
                return entry->Name == QLatin1String(".") || entry->Name == QLatin1String("..");
            });
        }
        // Compared without regard to case, so ".Zip" keeps "a.ZIP"; folders are never filtered
        // out. The dialog is tested first, since m_arguments is gone with it after a wait.
        if (self && m_arguments.selectFile && m_arguments.fileExtension) {
            const QString ending = m_arguments.fileExtension->toLower();
            entries.removeIf([&ending](const FileItemPtr &entry) {
                return !entry->IsDir && !entry->Name.toLower().endsWith(ending);
            });
        }
        if (sort)
            PickerFileTableModel::sortEntries(entries, *sort);
        else
            PickerFileTableModel::sortDefault(entries);
        // The filtered entries are what is kept, so a later sort starts from them.
        if (self && request == m_fileListRequest) {
            m_fileList = entries;
            m_fileModel->setRows(entries);
        }
    } catch (const std::exception &error) {
        // The table was emptied above and stays so after a failure; the code below still ends the
        // loading state.
        if (self)
            Toast::show(this,
                        QStringLiteral("Failed to load data: ") + QString::fromUtf8(error.what()),
                        kToastMs);
    }
    // A newer request owns the spinner now and will end it itself.
    if (!self || request != m_fileListRequest)
        co_return;
    m_isFileListLoading = false;
    rebuild();
}

// A first click on a column sorts ascending, a second descending, a third ascending again; another
// column starts ascending. A fresh listing clears m_sort and with it this memory.
void BrowseRemoteFolderDialog::onHeaderClicked(int section) {
    if (m_isFileListLoading)
        return;
    const bool again = m_sort && m_sort->column == section;
    PickerFileTableModel::SortColumn sort{section, Qt::AscendingOrder};
    if (again && m_sort->order == Qt::AscendingOrder)
        sort.order = Qt::DescendingOrder;
    // Set explicitly, so the arrow shows the order really used rather than the header's own
    // toggling.
    m_fileView->horizontalHeader()->setSortIndicator(section, sort.order);
    auto task = loadListChildren(m_selectedFolder, sort);
    Q_UNUSED(task);
}

void BrowseRemoteFolderDialog::selectFileItem(const FileItemPtr &file) {
    m_selectedFile = file;
    rebuild();
}

// Counts the rows above the chosen folder, collapsed branches left out, and scrolls it to the top.
// Positions up to 9 are left where they are; position 12 scrolls by 12 row heights.
void BrowseRemoteFolderDialog::scrollToSelectedFolder() {
    if (!m_selectedFolder || !m_rootFolder)
        return;
    const auto isExpanded = [this](const FileItemPtr &node) {
        return m_treeView->isExpanded(m_treeModel->indexOf(node));
    };
    const int position =
        m_treeModel->findVisibleNodeIndex(m_rootFolder, m_selectedFolder, isExpanded);
    if (position <= 9)
        return;
    m_treeView->doItemsLayout();
    const int offset = position * RemoteFolderTreeView::kRowHeight;
    // The scroll range is known once the view has laid out the new rows.
    QTimer::singleShot(0, m_treeView, [view = m_treeView, offset] {
        view->verticalScrollBar()->setValue(offset);
    });
}

void BrowseRemoteFolderDialog::accept() {
    if (!isOkEnabled())
        return;
    finish(m_arguments.selectFile ? m_selectedFile : m_selectedFolder);
}

// The cross, Cancel and Escape all end here; a null item stands for no choice.
void BrowseRemoteFolderDialog::reject() {
    finish(FileItemPtr());
}

void BrowseRemoteFolderDialog::finish(const FileItemPtr &result) {
    // Only the first call counts: a second Escape or click while the layer is closing must not
    // report another result.
    if (m_finished)
        return;
    m_finished = true;
    // Listings still waiting become outdated and no longer touch a dialog that has given its
    // answer.
    ++m_generation;
    Q_EMIT finished(result);
    if (DialogOverlay *layer = overlay())
        layer->close(result ? QVariant::fromValue(result) : QVariant());
}
