/*
 * Shows a tab's roots as a folder tree listed on demand and turns clicks, keys, drags and menu
 * choices into calls on the operations its owner sets. Opening or activating a row runs
 * loadTreeChildren, a coroutine that lists one node, hands the result to the model and emits
 * nodeLoaded. Opening the tree down to a folder chosen elsewhere awaits that same listing level by
 * level. The view may be destroyed during a wait, so the coroutines test a guarded pointer before
 * they touch members again. Key state and drag target are shared between views, which is why both
 * arrive as signals.
 */
#include "gui/explorer/explorer_tree_view.h"

#include "core/base/app_log.h"
#include "core/base/path_helpers.h"
#include "core/files/cut_copy_paste.h"
#include "core/files/drop_acceptance.h"
#include "core/files/file_operations.h"
#include "core/files/folder_listing.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/app_context.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/explorer/button_labels.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/clipboard/entry_transfer.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_services.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/explorer_view_drop.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/explorer/file_list/explorer_list_view.h"
#include "gui/explorer/folder_tree_delegate.h"
#include "gui/explorer/folder_tree_model.h"
#include "gui/platform/keyboard_modifiers.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/toast.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVariantAnimation>

ExplorerTreeView::ExplorerTreeView(QList<RemoteItem> rootItems, QList<FileItemPtr> rootFolders,
                                   int panelIndex, QWidget *parent)
    : QTreeView(parent)
    , m_rootItems(std::move(rootItems))
    , m_rootFolders(std::move(rootFolders))
    , m_panelIndex(panelIndex)
    , m_model(new FolderTreeModel(this))
    , m_delegate(new FolderTreeDelegate(this))
    , m_spinnerTimer(new QTimer(this))
    , m_scrollAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("explorerTreeView"));
    setModel(m_model);
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    // Qt then measures one row and uses its height for the rest, so the delegate must give every
    // row the same height.
    setUniformRowHeights(true);
    // drawBranches uses this width for the expand button and centres a 16 px box in it.
    setIndentation(22);
    // Qt's own selection stays out of it: the current folder is m_selectedFolder, which
    // setSelectedFolder passes to the model.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // A click promises to leave the row open or shut as it was, so a double click must not toggle
    // it either.
    setExpandsOnDoubleClick(false);
    setAnimated(false);
    setFrameShape(QFrame::NoFrame);
    // Room for the drop-verdict frame around the rows.
    setViewportMargins(2, 2, 2, 2);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    header()->setStretchLastSection(true);
    m_model->setRoots(m_rootFolders);

    m_spinnerTimer->setInterval(60);
    // Twelve steps of 30 degrees make one turn in 720 ms. All loading rows share the angle, so
    // their spinners turn in step.
    connect(m_spinnerTimer, &QTimer::timeout, this, [this] {
        m_spinnerAngle = (m_spinnerAngle + 30) % 360;
        viewport()->update();
    });
    m_scrollAnimation->setDuration(500);
    m_scrollAnimation->setEasingCurve(QEasingCurve::InOutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { verticalScrollBar()->setValue(value.toInt()); });

    connect(this, &QTreeView::clicked, this, &ExplorerTreeView::activate);
    connect(this, &QTreeView::expanded, this, &ExplorerTreeView::onExpanded);
    connect(Theme::instance(), &Theme::changed, this, &ExplorerTreeView::applyTheme);
    connect(copyCutPasteStateProvider(), &CopyCutPasteStateNotifier::changed, this,
            [this](const CopyCutPasteState &state) {
                // Put off to the next turn of the event loop, because onKeyStateChanged resets
                // this same state and would otherwise change it while the signal is still being
                // delivered to other views.
                if (state.anyPressed())
                    QTimer::singleShot(0, this, &ExplorerTreeView::onKeyStateChanged);
                // The frame's colour depends on isCopyWaiting, and the frame is painted on the
                // widget, not on the viewport.
                update();
            });
    // The folder a drag would land in is outlined, whichever view the drag came from.
    connect(dragTargetProvider(), &DragTargetNotifier::changed, viewport(),
            qOverload<>(&QWidget::update));
    m_dropHint = new DragFeedback(nullptr, nullptr, false, viewport());
    m_dropHint->hide();
    applyTheme();

    // A remote tab opens with its root listed and expanded; the local tab with its drives shut,
    // so opening it costs no listing of a disk the user may not look at.
    QTimer::singleShot(0, this, [this] {
        // The first local root ends the loop, so roots after it also stay unlisted until they are
        // opened.
        for (const FileItemPtr &root : m_rootFolders) {
            if (root->remoteItem && root->remoteItem->isLocal)
                break;
            // The returned task may be dropped: a QCoro task starts at once and runs on without
            // its handle.
            loadTreeChildren(root, {.expand = true, .force = false, .updateState = false});
        }
    });
}

ExplorerTreeView::~ExplorerTreeView() = default;

void ExplorerTreeView::applyTheme() {
    const ThemeData &theme = Theme::instance()->data();
    QPalette palette = this->palette();
    // This QColor constructor ignores the alpha byte, so a six-digit value gives an opaque colour.
    const QColor base = theme.colors.isDark() ? QColor(0x2B2B2B) : QColor(0xFAFAFA);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::Window, base);
    palette.setColor(QPalette::Text, theme.colors.onSurface);
    setPalette(palette);
    // The application's style sheet pins the viewport's palette as it was when the sheet was
    // applied, so a live theme switch must reach the viewport itself.
    viewport()->setPalette(palette);
    QFont font = this->font();
    font.setPixelSize(13);
    setFont(font);
    viewport()->update();
}

void ExplorerTreeView::changeEvent(QEvent *event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        viewport()->update();
}

// Neither emits folderActivated nor starts a listing, so the owner can call it to follow a change
// made elsewhere without being told of it again.
void ExplorerTreeView::setSelectedFolder(const FileItemPtr &folder) {
    m_selectedFolder = folder;
    m_model->setSelectedFolder(folder);
}

// Compares pointers, not paths: another item with a root's path does not count as that root.
bool ExplorerTreeView::isRootNode(const FileItemPtr &node) const {
    for (const FileItemPtr &root : m_rootFolders)
        if (root == node)
            return true;
    return false;
}

bool ExplorerTreeView::isProtectedNode(const FileItemPtr &node) const {
    // Nothing acts on a root or on the folder the view shows by mistake.
    const bool shown = m_selectedFolder && m_selectedFolder->Path == node->Path &&
                       m_selectedFolder->Remote == node->Remote;
    // The shown folder, in contrast to a root, is matched by Path and Remote, so a separate item
    // for the same folder is protected too.
    return node->Path.isEmpty() || isRootNode(node) || shown;
}

// Counts the listings under way: each loadTreeChildren adds one and takes it off when its answer
// comes. The timer runs while the count is above zero, so an idle tree causes no repaints.
void ExplorerTreeView::setLoadingCount(int delta) {
    m_loadingCount = qMax(0, m_loadingCount + delta);
    if (m_loadingCount > 0 && !m_spinnerTimer->isActive()) {
        m_spinnerTimer->start();
    } else if (m_loadingCount == 0) {
        m_spinnerTimer->stop();
        // A node's change repaints its row but not the button beside it, where the spinner was.
        viewport()->update();
    }
}

// Each listing gets a number, and the newest number is kept per node. If listings 7 and 8 of one
// node overlap, 7 finds 8 stored when it returns first, or no entry (read as 0) when it returns
// last; either way its answer is dropped and only 8 reaches the model. Numbers start at 1, so 0
// matches none. The node is passed by value so that the coroutine keeps it alive while it waits.
QCoro::Task<bool> ExplorerTreeView::loadTreeChildren(FileItemPtr node, LoadOptions options) {
    if (!node || (m_model->isListed(node) && !options.force))
        co_return m_model->isListed(node);
    QPointer<ExplorerTreeView> self(this);
    const quint64 generation = ++m_nextGeneration;
    // The key is a raw pointer. The newest listing holds the node until it removes this entry, so
    // the address cannot pass to another item in between.
    m_loadGenerations.insert(node.get(), generation);
    m_model->setLoading(node, true);
    setLoadingCount(+1);

    // A failed listing leaves the node as it was (unlisted, or with its last sub-folders), so it
    // never reads as a folder without sub-folders; it is marked, and its tooltip, the file list
    // and the call log say why.
    FetchChildOptions listing;
    listing.context = AppContext::instance();
    listing.failure = std::make_shared<QString>();
    auto fetch = fetchChildFileItems(node, true, listing);
    const QList<FileItemPtr> children = co_await std::move(fetch);
    if (!self)
        co_return false;
    // Comes before the number is compared, so that an outdated listing also gives back the one it
    // added; otherwise the spinner timer would never stop.
    setLoadingCount(-1);
    if (m_loadGenerations.value(node.get()) != generation)
        co_return m_model->isListed(node); // a newer listing of the node is on its way
    m_loadGenerations.remove(node.get());
    m_model->setLoading(node, false);
    if (!m_model->indexOf(node).isValid())
        co_return false; // the node vanished from the tree meanwhile
    // Also called after a success, with an empty text, so the model learns that an earlier failure
    // is over.
    m_model->setFailure(node, *listing.failure);
    if (!listing.failure->isEmpty())
        co_return m_model->isListed(node);
    m_model->setChildren(node, children);
    // The children must go in first: expand emits expanded, and onExpanded would start another
    // listing for a node that is neither listed nor loading.
    if (options.expand)
        expand(m_model->indexOf(node));
    Q_EMIT nodeLoaded(node);
    co_return true;
}

std::optional<QList<FileItemPtr>>
ExplorerTreeView::childrenProvider(const FileItemPtr &node) const {
    return m_model->childrenOf(node);
}

// A node whose first listing failed is still unlisted, so shutting and opening it tries again. The
// loading test keeps a row opened during a listing from starting a second one.
void ExplorerTreeView::onExpanded(const QModelIndex &index) {
    const FileItemPtr node = m_model->itemAt(index);
    if (node && !m_model->isListed(node) && !m_model->isLoading(node))
        loadTreeChildren(node, {});
}

void ExplorerTreeView::activate(const QModelIndex &index) {
    const FileItemPtr node = m_model->itemAt(index);
    if (!node)
        return;
    // A click re-lists the folder without opening or shutting it, and selects it at once. The
    // list asks first, so this listing of the same folder takes its answer instead of making
    // the list wait for a second request.
    setSelectedFolder(node);
    // The selection is already set, so a slot that reads selectedFolder gets the new folder.
    Q_EMIT folderActivated(node);
    if (m_operations.onFolderSelected)
        m_operations.onFolderSelected(node);
    loadTreeChildren(node, {.expand = false, .force = true, .updateState = true});
}

void ExplorerTreeView::folderSelected(FileItemPtr folder) {
    QPointer<ExplorerTreeView> self(this);
    QTimer::singleShot(0, this, [self, folder] {
        if (self)
            self->expandToFolder(folder);
    });
}

// Picks the root that holds the folder, walks down one path segment at a time, listing levels
// where needed, and scrolls to the deepest node it reached. For folder a/b under a root with an
// empty Path it lists the root and finds a, then lists a and looks for a/b. If a/b is not there,
// it scrolls to a and returns false.
QCoro::Task<bool> ExplorerTreeView::expandToFolder(FileItemPtr folder) {
    if (!folder || m_rootFolders.isEmpty())
        co_return false;
    QPointer<ExplorerTreeView> self(this);
    // Stays the choice when neither search below finds a match.
    FileItemPtr root = m_rootFolders.first();
    for (const FileItemPtr &candidate : m_rootFolders) {
        if (candidate->remoteItem && folder->remoteItem &&
            *candidate->remoteItem == *folder->remoteItem) {
            root = candidate;
            break;
        }
    }
    // Among several roots of one remote (the local tab), the one whose start folder holds it.
    for (const FileItemPtr &candidate : m_rootFolders) {
        // A match here replaces the one made by remote above. The added slash keeps siblings
        // apart: a root data/x holds data/x/y but not data/xy. The first root that matches wins.
        if (candidate->Remote == folder->Remote && !candidate->Path.isEmpty() &&
            (folder->Path == candidate->Path ||
             folder->Path.startsWith(candidate->Path + QLatin1Char('/')))) {
            root = candidate;
            break;
        }
    }

    FileItemPtr current = root;
    const QString base = root->Path;
    // A root with an empty Path holds every path. When the folder lies outside the chosen root,
    // the walk is skipped and the view only scrolls to that root.
    const bool inside =
        base.isEmpty() || folder->Path == base || folder->Path.startsWith(base + QLatin1Char('/'));
    if (inside && folder->Path != base) {
        // The extra 1 skips the slash after the base: with base docs and folder docs/a/b the rest
        // is a/b, and path grows from docs to docs/a to docs/a/b.
        const QString rest = base.isEmpty() ? folder->Path : folder->Path.mid(base.size() + 1);
        QString path = base;
        for (const QString &segment : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path = path.isEmpty() ? segment : path + QLatin1Char('/') + segment;
            if (!m_model->isListed(current)) {
                // named task: GCC 12 destroys temporaries in a co_await expression twice
                auto loading = loadTreeChildren(
                    current, {.expand = true, .force = false, .updateState = false});
                const bool listed = co_await std::move(loading);
                if (!self)
                    co_return false;
                // Leaves the walk but not the method, so the parent that could not be listed is
                // still scrolled into view.
                if (!listed)
                    break;
            }
            m_model->insertPendingNow(current);
            // Needed although the load expands too: a node that was already listed skips the load
            // and may still be shut.
            expand(m_model->indexOf(current));
            const FileItemPtr child = m_model->childWithPath(current, path);
            if (!child)
                break;
            current = child;
        }
    }
    scrollToNode(current);
    co_return current->Path == folder->Path;
}

void ExplorerTreeView::scrollToNode(const FileItemPtr &node) {
    const QModelIndex index = m_model->indexOf(node);
    if (!index.isValid())
        return;
    // The row above stays in sight, so the folder reads in its context.
    executeDelayedItemsLayout();
    // The layout call above has to come first, since visualRect would otherwise measure rows as
    // they were before the latest insertions and expansions.
    const QModelIndex above = indexAbove(index);
    const QRect rect = visualRect(above.isValid() ? above : index);
    const int target =
        qBound(verticalScrollBar()->minimum(), verticalScrollBar()->value() + rect.top(),
               verticalScrollBar()->maximum());
    const QRect own = visualRect(index);
    // The topmost row has no row above it, so it never passes this test and the scroll runs even
    // when the row is visible.
    if (own.top() >= 0 && own.bottom() <= viewport()->height() && above.isValid() &&
        visualRect(above).top() >= 0)
        return; // already in sight
    // Stopping first lets a new request start from where the view stands now, instead of changing
    // the end points of a running animation.
    m_scrollAnimation->stop();
    m_scrollAnimation->setStartValue(verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void ExplorerTreeView::reloadRequired(const QString &path) {
    const FileItemPtr node = m_model->findByPathBreadthFirst(path);
    if (!node)
        return;
    node->Dirty = true;
    // A node that was never listed needs no reload, because opening it will list it. One whose
    // listing failed is tried again.
    if (!m_model->isListed(node) && !m_model->hasFailed(node)) {
        node->Dirty = false; // nothing listed, nothing stale
        return;
    }
    node->Dirty = false;
    // Forced, because an unforced call returns at once for a listed node. The row stays open or
    // shut as the user left it.
    loadTreeChildren(node, {.expand = false, .force = true, .updateState = false});
}

void ExplorerTreeView::refreshTreeView() {
    m_model->forgetListingsBelow(
        [](const FileItem &root) { return root.remoteItem && root.remoteItem->isLocal; });
    // A root left open would not emit expanded again, so nothing would ask for its new listing.
    // Once shut, its next opening goes through onExpanded.
    for (const FileItemPtr &root : m_rootFolders)
        if (root->remoteItem && root->remoteItem->isLocal)
            collapse(m_model->indexOf(root));
}

void ExplorerTreeView::drawBranches(QPainter *painter, const QRect &rect,
                                    const QModelIndex &index) const {
    const ColorScheme &c = Theme::instance()->colors();
    const QColor color = ColorScheme::withAlpha(c.onSurface, 150);
    // The button is the last strip of the branch area, one indentation wide. At the third level
    // rect is 66 px wide, so with an indentation of 22 the button covers x 44 to 65 and the strips
    // of the levels above stay empty.
    const QRect button(rect.right() - indentation() + 1, rect.top(), indentation(), rect.height());
    const QRect box(button.center().x() - 8, button.center().y() - 8, 16, 16);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (index.data(FolderTreeModel::LoadingRole).toBool()) {
        painter->setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
        // QPainter counts in sixteenths of a degree, anticlockwise. The negated start makes the
        // arc turn clockwise as the angle grows, and a span of 270 degrees leaves a quarter open.
        painter->drawArc(box.adjusted(2, 2, -2, -2), -m_spinnerAngle * 16, 270 * 16);
    } else if (m_model->hasChildren(index)) {
        const QPixmap chevron =
            ExplorerIcons::tinted(QStringLiteral("chevron"), color, 16, devicePixelRatioF());
        // With the origin in the middle of the box, rotate turns the image about its own centre,
        // so one chevron serves open and shut rows. It is then drawn from -8 to 8.
        painter->translate(box.center() + QPointF(0.5, 0.5));
        if (isExpanded(index))
            painter->rotate(90);
        painter->drawPixmap(QPointF(-8, -8), chevron);
    }
    painter->restore();
}

void ExplorerTreeView::mousePressEvent(QMouseEvent *event) {
    // Pressing another button also forgets the spot, so a drag can start only from a left press.
    m_pressPos.reset();
    if (event->button() == Qt::LeftButton)
        m_pressPos = event->position().toPoint();
    QTreeView::mousePressEvent(event);
}

void ExplorerTreeView::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->position().toPoint();
    // The distance is the sum of both axes: with a drag distance of 10, moving 6 right and 4 down
    // is enough.
    if (m_pressPos && (event->buttons() & Qt::LeftButton) &&
        (pos - *m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        const QPoint grab = *m_pressPos;
        // Cleared before the row is looked at, so one press makes at most one attempt, even on a
        // root that cannot be dragged.
        m_pressPos.reset();
        // Takes the row where the button went down, not the one the pointer has reached since.
        const FileItemPtr node = m_model->itemAt(indexAt(grab));
        if (node && !dragItemsFor(node).isEmpty()) {
            startNodeDrag(node, grab);
            return;
        }
    }
    const QModelIndex index = indexAt(pos);
    m_delegate->setHovered(index);
    viewport()->update();
    QTreeView::mouseMoveEvent(event);
}

void ExplorerTreeView::enterEvent(QEnterEvent *event) {
    update();
    QTreeView::enterEvent(event);
}

void ExplorerTreeView::leaveEvent(QEvent *event) {
    m_delegate->setHovered({});
    // The first update redraws the frame on the widget, the second the row that loses its hover.
    update();
    viewport()->update();
    QTreeView::leaveEvent(event);
}

bool ExplorerTreeView::event(QEvent *event) {
    const bool handled = QTreeView::event(event);
    // In a scroll area this is the paint event of the widget itself; the viewport's goes to
    // viewportEvent. The base class has painted by now, so the frame ends up on top.
    if (event->type() == QEvent::Paint) {
        // The frame lies in the viewport margins, so scrolling the rows never smears it.
        const QColor border = borderColor();
        if (border.alpha() > 0) {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(border, 2));
            painter.setBrush(Qt::NoBrush);
            // A 2 px pen runs along the middle of its path, so the inset of 1 keeps the whole line
            // inside the 2 px margin.
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
        }
    }
    return handled;
}

QColor ExplorerTreeView::borderColor() const {
    const QColor green(0x43A047);
    // The verdict on a running drag outranks the green of a waiting copy.
    if (m_isDragOver)
        return m_isDropAccepted ? green : QColor(0xE53935);
    // Green where a paste would land: the same rule the paste key follows, not an enter or
    // leave a menu or dialog may have left standing.
    if (copyCutPasteStateProvider()->state().isCopyWaiting &&
        ExplorerKeyHandler::keysBelongTo(this))
        return green;
    // Zero alpha tells the paint code to draw no frame.
    return Qt::transparent;
}

// ---- Clipboard keys -------------------------------------------------------------------------

FileItemPtr ExplorerTreeView::copiedEntry(const FileItemPtr &node) const {
    if (!node)
        return nullptr;
    return node->Path.isEmpty() || isRootNode(node) ? FileOperation::folderAsEntry(node) : node;
}

bool ExplorerTreeView::copySelectedItems() {
    if (!m_selectedFolder)
        return false;
    const FileItemPtr entry = copiedEntry(m_selectedFolder);
    if (!entry) {
        Toast::show(window(), AppLocalizations::of().wholeDiskNotCopied());
        return false;
    }
    CutCopyPaste::instance()->clearItems();
    CutCopyPaste::instance()->setItems({entry}, false);
    return true;
}

bool ExplorerTreeView::cutSelectedItems() {
    if (!m_selectedFolder || isProtectedNode(m_selectedFolder))
        return false;
    CutCopyPaste::instance()->clearItems();
    CutCopyPaste::instance()->setItems({m_selectedFolder}, true);
    return true;
}

bool ExplorerTreeView::pasteItems() {
    return pasteClipboardInto(this, m_selectedFolder, m_operations);
}

// Every view gets the change, and only the one the keys belong to acts on it. As the call is
// delayed, the state is read afresh: it may have been reset since the signal.
void ExplorerTreeView::onKeyStateChanged() {
    CopyCutPasteStateNotifier *keys = copyCutPasteStateProvider();
    const CopyCutPasteState state = keys->state();
    if (!state.anyPressed() || !ExplorerKeyHandler::keysBelongTo(this))
        return;
    if (state.isCopyPressed || state.isCutPressed) {
        bool put = false;
        if (state.isCopyPressed) {
            put = copySelectedItems();
        } else {
            put = cutSelectedItems();
        }
        // The key is used up even when nothing could be copied or cut. The waiting mark is set
        // after the reset, and only if there is something to paste.
        keys->resetState();
        if (put)
            keys->setCopyWaiting();
        return;
    }
    if (state.isPastePressed) {
        pasteItems();
        keys->resetState();
    }
}

// ---- Drag and drop --------------------------------------------------------------------------

QList<FileItemPtr> ExplorerTreeView::dragItemsFor(const FileItemPtr &node) const {
    // A root stands for a whole remote or drive; moving it away is never meant.
    if (!node || node->Path.isEmpty() || isRootNode(node))
        return {};
    return {node};
}

void ExplorerTreeView::startNodeDrag(const FileItemPtr &node, const QPoint &grabPos) {
    const QList<FileItemPtr> items = dragItemsFor(node);
    if (items.isEmpty())
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(ExplorerListView::mimeDataFor(items));
    const QPixmap picture = DragFeedback::draggedPicture(items, font(), devicePixelRatioF());
    drag->setPixmap(picture);
    // The picture keeps where the row was grabbed.
    const QRect row = visualRect(m_model->indexOf(node));
    const QSize size = picture.deviceIndependentSize().toSize();
    // The offset inside the row is limited to the picture: a grab 200 px into the row with a
    // picture 120 px wide gives x = 120, its right edge.
    drag->setHotSpot(QPoint(qBound(0, grabPos.x() - row.left(), size.width()),
                            qBound(0, grabPos.y() - row.top(), size.height())));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    // exec returns once the drag is over. onDropEvent leaves the shared target set, so it is
    // cleared here after a drop as well as after a cancelled drag.
    dragTargetProvider()->set(nullptr);
    DragFeedback::endAllDrags();
}

FileItemPtr ExplorerTreeView::dropTargetAt(const QList<FileItemPtr> &items,
                                           const QPoint &viewportPos) const {
    const FileItemPtr node = m_model->itemAt(indexAt(viewportPos));
    return node && checkDropAcceptance(items, node) ? node : nullptr;
}

void ExplorerTreeView::setDragState(bool over, bool accepted) {
    // Hovering calls this on every move, so an unchanged verdict must not cost a repaint.
    if (over == m_isDragOver && accepted == m_isDropAccepted)
        return;
    m_isDragOver = over;
    m_isDropAccepted = accepted;
    update();
}

void ExplorerTreeView::onDragHover(QDragMoveEvent *event, const QPoint &pos) {
    const QList<FileItemPtr> items = ExplorerListView::itemsOf(event->mimeData());
    if (items.isEmpty()) {
        event->ignore();
        return;
    }
    const FileItemPtr target = dropTargetAt(items, pos);
    // Frame, target and hint are updated before a refusal returns. Over a row that cannot take the
    // items the frame turns red, and the null target replaces the one set by the last row.
    setDragState(true, bool(target));
    dragTargetProvider()->set(target);
    m_dropHint->followDrag(event, items, pos);
    if (!target) {
        event->ignore();
        return;
    }
    acceptEntryDrop(event, items, target);
}

void ExplorerTreeView::onDragLeave() {
    setDragState(false, false);
    dragTargetProvider()->set(nullptr);
    m_dropHint->endDrag();
}

void ExplorerTreeView::onDropEvent(QDropEvent *event, const QPoint &pos) {
    const QList<FileItemPtr> items = ExplorerListView::itemsOf(event->mimeData());
    // Done before the target is known, so a refused drop takes the frame and the hint away too.
    setDragState(false, false);
    m_dropHint->endDrag();
    // Worked out again from the drop position, not remembered from the last hover.
    const FileItemPtr target = items.isEmpty() ? nullptr : dropTargetAt(items, pos);
    if (!target) {
        event->ignore();
        return;
    }
    const bool ctrl = acceptEntryDrop(event, items, target);
    if (m_operations.onDrop)
        m_operations.onDrop(items, target, ctrl, false, false);
}

void ExplorerTreeView::dragEnterEvent(QDragEnterEvent *event) {
    onDragHover(event, event->position().toPoint());
    // A refused enter would end the moves over the whole tree, and a drag from the tree starts
    // on a row that refuses it; the verdict is per row, on every move and on the drop.
    if (!ExplorerListView::itemsOf(event->mimeData()).isEmpty())
        event->accept();
}

void ExplorerTreeView::dragMoveEvent(QDragMoveEvent *event) {
    onDragHover(event, event->position().toPoint());
}

void ExplorerTreeView::dragLeaveEvent(QDragLeaveEvent *event) {
    onDragLeave();
    event->accept();
}

void ExplorerTreeView::dropEvent(QDropEvent *event) {
    onDropEvent(event, event->position().toPoint());
}

void ExplorerTreeView::keyPressEvent(QKeyEvent *event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        // Arrow keys move Qt's current row without changing the shown folder; Enter goes there
        // just as a click does.
        activate(currentIndex());
        return;
    }
    QTreeView::keyPressEvent(event);
}

void ExplorerTreeView::contextMenuEvent(QContextMenuEvent *event) {
    const FileItemPtr node = m_model->itemAt(indexAt(event->pos()));
    if (!node)
        return;
    QMenu *menu = buildPopupMenu(node);
    menu->exec(event->globalPos());
    // Each opening builds a new menu as a child of the view, so without this they would pile up
    // until the view goes.
    menu->deleteLater();
}

// An operation the owner left unset, or one barred for this node, gets no entry instead of a
// greyed one. The actions capture copies of the operations and of the node pointer, so they still
// work on the node the menu was opened for if the tree changes meanwhile.
QMenu *ExplorerTreeView::buildPopupMenu(const FileItemPtr &node) {
    const AppLocalizations texts = AppLocalizations::of();
    const ExplorerServices &services = explorerServices();
    const ExplorerViewOperations ops = m_operations;
    // The first root decides for the whole tab. A local tab loses download and upload and gains
    // the entry that opens the folder outside the application.
    const bool local = !m_rootFolders.isEmpty() && isLocalFs(m_rootFolders.first()->Remote);
    const bool protectedNode = isProtectedNode(node);
    QPointer<ExplorerTreeView> self(this);
    QWidget *context = this;
    const int panelIndex = m_panelIndex;

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("explorerTreeMenu"));
    auto add = [menu](const QString &name, const QString &text, const QString &icon,
                      std::function<void()> action) {
        QAction *entry = menu->addAction(ExplorerIcons::icon(icon), literalLabel(text));
        // Unlike the text, the object name is the same in every language, so an action can be
        // looked up by it.
        entry->setObjectName(name);
        QObject::connect(entry, &QAction::triggered, menu, std::move(action));
    };
    if (services.showSyncDialog)
        add(QStringLiteral("sync"), texts.sync(), QStringLiteral("sync"),
            [services, context, panelIndex, node] {
                services.showSyncDialog(context, panelIndex, node);
            });
    if (tabOffersMount(m_rootItems))
        add(QStringLiteral("mount"), texts.mount(), QStringLiteral("mount"),
            [services, context, panelIndex] { services.showMountDialog(context, panelIndex); });
    // A root is copied or downloaded as the folder it stands for, as the list's "." row is.
    const FileItemPtr copied = copiedEntry(node);
    if (!local && copied)
        add(QStringLiteral("download"), texts.download(), QStringLiteral("download"),
            [context, copied] { EntryTransfer::pickAndDownload(context, {copied}); });
    if (!local)
        add(QStringLiteral("upload"), texts.upload(), QStringLiteral("upload"),
            [context, node] { EntryTransfer::pickAndUpload(context, node); });
    if (ops.onCutCopy) {
        // Cut hands on the node itself, copy the entry that stands for it: a root can be copied
        // under a name but never moved away.
        if (!protectedNode)
            add(QStringLiteral("cut"), texts.cut(), QStringLiteral("cut"),
                [ops, node] { ops.onCutCopy({node}, true); });
        if (copied)
            add(QStringLiteral("copy"), texts.copy(), QStringLiteral("copy"),
                [ops, copied] { ops.onCutCopy({copied}, false); });
    }
    // Read once while the menu is built; the number appears in the label, and at 0 there is no
    // paste entry.
    const int clipboard = ops.clipboardCount ? ops.clipboardCount() : 0;
    if (ops.onPaste && clipboard > 0)
        add(QStringLiteral("paste"), texts.pasteMultipleItems(QString::number(clipboard)),
            QStringLiteral("paste"), [ops, context, node] { ops.onPaste(context, node); });
    if (ops.onDelete && !protectedNode)
        add(QStringLiteral("delete"), texts.delete_(), QStringLiteral("trash"),
            [ops, context, node] { ops.onDelete(context, {node}); });
    if (ops.onRename && !protectedNode)
        add(QStringLiteral("rename"), texts.rename(), QStringLiteral("edit"),
            [ops, context, node] { ops.onRename(context, node); });
    if (ops.onCreateDirectory)
        add(QStringLiteral("newFolder"), texts.newFolder(), QStringLiteral("folder"),
            [ops, context, node] { ops.onCreateDirectory(context, node); });
    if (local)
        add(QStringLiteral("openInExplorer"), texts.openInExplorer(), QStringLiteral("open_in_new"),
            [node] {
                // Joins drive and path with a single slash: C:/ and docs give C:/docs, /data and
                // docs give /data/docs. Without a Remote the root is /, which gives /docs.
                const QString root = node->Remote.value_or(QStringLiteral("/"));
                QDesktopServices::openUrl(QUrl::fromLocalFile(
                    root.endsWith(QLatin1Char('/')) ? root + node->Path
                                                    : root + QLatin1Char('/') + node->Path));
            });
    if (ops.onGetSize)
        add(QStringLiteral("getSize"), texts.getSize(), QStringLiteral("info"),
            [ops, context, node] { ops.onGetSize(context, node); });
    // Depends on the tab's roots, so the answer is the same for each node of the tree.
    const bool publicLink = ExplorerView::offersPublicLink(m_rootItems);
    if (ops.onGetPublicLink && !protectedNode && publicLink)
        add(QStringLiteral("publicLink"), texts.getPublicLink(), QStringLiteral("link"),
            [ops, context, node] { ops.onGetPublicLink(context, node); });
    if (ops.onReload)
        add(QStringLiteral("reload"), texts.reload(), QStringLiteral("refresh"),
            [ops, context, node] { ops.onReload(context, node); });
    return menu;
}
