/*
 * Builds one tab's content and keeps its path bar, tree and list on the same folder. A choice in
 * one of the three arrives through its own handler and passes through setCurrentFolder, which
 * stores the folder, updates the tree and list, then calls the tab's callback and emits the
 * signal. The constructor must settle the root folders and the start folder before rebuildSplit,
 * since the tree and list are made from them. Reloads take a second path: a user's request or a
 * finished job makes the list and then the tree read a folder again.
 */
#include "gui/explorer/explorer_view.h"

#include "core/base/path_helpers.h"
#include "core/files/file_operations.h"
#include "core/jobs/job_status_notifier.h"
#include "core/remotes/fetch_remote_list.h"
#include "core/settings/settings_controller.h"
#include "core/telemetry/usage_data_collector.h"
#include "gui/explorer/explorer_file_list.h"
#include "gui/explorer/explorer_splitter.h"
#include "gui/explorer/explorer_tree_view.h"
#include "gui/explorer/path_bar.h"
#include "gui/widgets/theme.h"

#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A pane with a thin rounded outline, so tree and list read as two cards on the tab's surface.
class Pane : public QWidget {
public:
    // The 1 px margin keeps the content off the outline, which the pane paints itself and a child
    // would otherwise cover. The layout also makes the pane the content's parent, so the content
    // is destroyed with it.
    explicit Pane(QWidget *content, QWidget *parent = nullptr)
        : QWidget(parent) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(content);
        connect(Theme::instance(), &Theme::changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        const ColorScheme &c = Theme::instance()->colors();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(ColorScheme::withAlpha(c.onSurface, 35), 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset centres the 1 px pen on whole pixels: in a pane 100 px wide the
        // edges run at 0.5 and 99.5, so the strokes fill 0 to 1 and 99 to 100 and none is clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

} // namespace

FileItemPtr ExplorerView::makeRootFolder(const RemoteItem &root) {
    QString mimeType;
    // The type is checked before the value is read, so an option that is missing or not a boolean
    // counts as no cloud folder.
    const auto cloudOption = root.getOption(QStringLiteral("_isLocalCloudFolder"));
    const bool cloud = cloudOption && cloudOption->is_boolean() && cloudOption->get<bool>();
    if (cloud) {
        const auto type = root.getOption(QStringLiteral("_localCloudRemoteType"));
        if (type && type->is_string())
            mimeType = QString::fromStdString(type->get<std::string>());
    }
    // A drive or "/" stands for the whole disk, whatever folder the tab starts in (the home
    // folder): the tree shows the disk from its top, so the user can go above the start.
    const QString path = root.isLocal && !cloud ? QString() : root.path;
    FileItemPtr item = FileItem::make(
        true, mimeType, QString(), root.isLocal ? root.remoteName : QStringLiteral("/"), path, -1);
    item->ID = QString();
    item->Remote = root.remoteName;
    item->DisplayName = root.displayName;
    // The item carries its own copy of the root, so it does not depend on the lifetime of the list
    // passed in.
    item->remoteItem = std::make_shared<RemoteItem>(root);
    return item;
}

bool ExplorerView::offersPublicLink(const QList<RemoteItem> &rootItems) {
    if (rootItems.isEmpty())
        return false;
    const RemoteItem &root = rootItems.first();
    // A local root is not looked up in the remote list. When the lookup finds nothing the tab's
    // copy is asked, and an answer that is still unknown counts as no.
    const std::optional<RemoteItem> listed =
        root.isLocal ? std::nullopt : FetchRemoteList::instance()->getRemoteItem(root.remoteName);
    return FetchRemoteList::getFeature(listed ? *listed : root).value_or(false);
}

ExplorerView::ExplorerView(QList<RemoteItem> rootItems, RemoteItem selectedRemoteItem,
                           int panelIndex, int tabIndex,
                           std::function<void(FileItemPtr)> onSelectedItemChanged,
                           ExplorerTreeViewKeyPtr treeViewKey, QWidget *parent)
    : QWidget(parent)
    , m_rootItems(std::move(rootItems))
    , m_selectedRemoteItem(std::move(selectedRemoteItem))
    , m_panelIndex(panelIndex)
    , m_tabIndex(tabIndex)
    , m_onSelectedItemChanged(std::move(onSelectedItemChanged))
    , m_treeViewKey(std::move(treeViewKey))
    , m_layout(SettingsController::instance()->state().explorerViewLayout)
    , m_column(new QVBoxLayout(this))
    , m_pathBar(new PathBar(m_rootItems, panelIndex, this)) {
    setObjectName(QStringLiteral("explorerView"));
    for (const RemoteItem &root : m_rootItems) {
        m_rootFolders.append(makeRootFolder(root));
        // The start folder is a separate item from the root's row, because the two paths can
        // differ: a local root with the path "/home/docs" has a row with an empty path, while the
        // start gets the name "docs" and the full path. Both share one RemoteItem.
        if (qHash(root) == qHash(m_selectedRemoteItem)) {
            FileItemPtr start = FileItem::make(
                true, QString(), QString(), root.path.section(QLatin1Char('/'), -1), root.path, -1);
            start->ID = QString();
            start->Remote = root.remoteName;
            start->remoteItem = m_rootFolders.last()->remoteItem;
            m_selectedFolder = start;
        }
    }
    // Without a match among the roots the tab starts at the first root's own row.
    if (!m_selectedFolder && !m_rootFolders.isEmpty())
        m_selectedFolder = m_rootFolders.first();

    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_column->addWidget(m_pathBar);
    m_pathBar->setCurrentFolder(m_selectedFolder);
    m_pathBar->setOnFolderChosen([this](FileItemPtr folder) { onFolderSelectedByPathBar(folder); });
    // The folder is read when the reload is asked for, not now, so the button acts on whatever is
    // current then.
    m_pathBar->setOnReload([this] { onReload(m_selectedFolder); });

    rebuildSplit();

    connect(SettingsController::instance(), &SettingsController::changed, this, [this] {
        const ExplorerViewLayout layout =
            SettingsController::instance()->state().explorerViewLayout;
        // The handler is not told which setting changed, so the layout is compared and other
        // changes leave the splitter alone.
        if (layout != m_layout) {
            m_layout = layout;
            m_splitter->setOrientation(layout == ExplorerViewLayout::vertical ? Qt::Vertical
                                                                              : Qt::Horizontal);
            // Applies the present ratio again, now along the new axis.
            m_splitter->setTreeRatio(m_splitter->treeRatio());
        }
    });

    m_monitor = FileOperation::jobMonitor();
    if (m_monitor)
        connect(m_monitor, &JobStatusNotifier::changed, this, &ExplorerView::refreshAfterJobs);

    // Runs from the event loop once the constructor has returned, so the tab's callback never
    // meets a view still being built. With the view as context, the call is dropped if the view is
    // destroyed first.
    QTimer::singleShot(0, this, [this] {
        // A view of the second panel tells its tab where it starts; the first panel's does not.
        if (m_panelIndex != 0 && m_onSelectedItemChanged)
            m_onSelectedItemChanged(m_selectedFolder);
        // A tab that starts below its root (the local disk at the home folder) shows the way
        // there in the tree.
        if (!m_rootFolders.contains(m_selectedFolder) && !m_selectedFolder->Path.isEmpty())
            m_tree->folderSelected(m_selectedFolder);
        // Nothing is marked as handled yet, so a folder on this remote that was published before
        // the view existed causes a reload here.
        refreshAfterJobs();
    });
}

ExplorerView::~ExplorerView() = default;

ExplorerViewOperations ExplorerView::makeOperations() {
    // This is a copy, so the callbacks set for one view never reach the shared set. It also means
    // that operations installed later do not reach a tree or list already made.
    ExplorerViewOperations ops = explorerEntryOperations();
    // The callbacks are handed to other objects that may hold them longer than the view lives; the
    // guarded pointer turns a late call into nothing.
    QPointer<ExplorerView> self(this);
    ops.onReload = [self](QWidget *, FileItemPtr folder) {
        if (self)
            self->onReload(folder);
    };
    return ops;
}

void ExplorerView::rebuildSplit() {
    m_splitter = new ExplorerSplitter(
        m_layout == ExplorerViewLayout::vertical ? Qt::Vertical : Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("explorerSplit"));

    // The tree gets no parent here; its pane's layout adopts it below, and the pane goes to the
    // splitter.
    m_tree = new ExplorerTreeView(m_rootItems, m_rootFolders, m_panelIndex);
    ExplorerViewOperations treeOps = makeOperations();
    QPointer<ExplorerView> self(this);
    treeOps.onFolderSelected = [self](FileItemPtr folder) {
        if (self)
            self->onFolderSelectedByTreeView(folder);
    };
    m_tree->setOperations(treeOps);
    m_tree->setSelectedFolder(m_selectedFolder);
    // From here the tab can reach the tree through the key.
    if (m_treeViewKey)
        m_treeViewKey->attach(m_tree);

    ExplorerFileList::Context context;
    context.rootItems = m_rootItems;
    context.selectedRemoteItem = m_selectedRemoteItem;
    context.panelIndex = m_panelIndex;
    context.tabIndex = m_tabIndex;
    context.operations = makeOperations();
    // The list needs a handler other than the tree's, because a folder entered in the list must
    // also be shown in the tree.
    context.operations.onFolderSelected = [self](FileItemPtr folder) {
        if (self)
            self->onFolderSelectedByListView(folder);
    };
    m_list = makeExplorerFileList(context);

    m_splitter->addWidget(new Pane(m_tree));
    m_splitter->addWidget(new Pane(m_list->widget()));
    m_splitter->setStretchFactor(0, 3);
    m_splitter->setStretchFactor(1, 7);
    // The wrapper gives the two panes a 6 px edge at the sides and below, but none under the path
    // bar. Its stretch of 1 lets it take the height the bar leaves.
    auto *area = new QWidget(this);
    auto *areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(6, 0, 6, 6);
    areaLayout->addWidget(m_splitter);
    m_column->addWidget(area, 1);
    m_list->setCurrentFolder(m_selectedFolder);
}

// Common end of all three selection paths; a null folder changes nothing. The new folder is stored
// first, so whoever is notified below already gets it from selectedFolder(). Choosing the current
// folder again is passed on like any other choice.
void ExplorerView::setCurrentFolder(const FileItemPtr &folder) {
    if (!folder)
        return;
    m_selectedFolder = folder;
    m_tree->setSelectedFolder(folder);
    m_list->setCurrentFolder(folder);
    if (m_onSelectedItemChanged)
        m_onSelectedItemChanged(folder);
    Q_EMIT selectedFolderChanged(folder);
}

void ExplorerView::onFolderSelectedByTreeView(const FileItemPtr &folder) {
    m_pathBar->removeOverlay();
    m_pathBar->setCurrentFolder(folder);
    setCurrentFolder(folder);
}

void ExplorerView::onFolderSelectedByListView(const FileItemPtr &folder) {
    onFolderSelectedByTreeView(folder);
    // A choice made outside the tree has to be reported to it; a click in the tree skips this
    // step.
    m_tree->folderSelected(folder);
}

void ExplorerView::onFolderSelectedByPathBar(const FileItemPtr &folder) {
    // The path bar is not updated here, since the choice came from it.
    setCurrentFolder(folder);
    m_tree->folderSelected(folder);
}

void ExplorerView::onReload(const FileItemPtr &folder) {
    if (!folder)
        return;
    UsageDataCollector::instance()->logEvent(QStringLiteral("on_reload_folder"));
    // The list asks first: the tree's listing of the same folder then takes its answer.
    m_list->reloadRequired(folder->Path);
    m_tree->reloadRequired(folder->Path);
}

bool ExplorerView::liesOnThisRemote(const QString &publishedFolder) const {
    // Just the remote part is compared, so a job that wrote anywhere on the remote counts, not
    // only one in the current folder. In a tab whose first root is local, a folder on any local
    // file system counts.
    const QString fs = getFsAndPath(publishedFolder).first;
    if (isLocalFs(fs)) {
        if (!m_rootItems.isEmpty() && m_rootItems.first().isLocal)
            return true;
    }
    return m_selectedFolder && m_selectedFolder->Remote && fs == *m_selectedFolder->Remote;
}

void ExplorerView::refreshAfterJobs() {
    if (!m_monitor || !m_selectedFolder)
        return;
    // Each publication counts: a second job that ends on the same folder while the first one's
    // is still published must reload again, or the view keeps what the first reload saw.
    QHash<QString, int> published;
    for (const JobStatusItem &item : m_monitor->state())
        ++published[item.path];
    bool reload = false;
    for (auto it = published.cbegin(); it != published.cend(); ++it) {
        // With one publication handled, a second job on the same folder raises the count to 2, and
        // 2 > 1 reloads. When one entry is removed the count falls to 1, and 1 <= 2 does nothing.
        if (it.value() <= m_handledPublished.value(it.key()) || !liesOnThisRemote(it.key()))
            continue;
        reload = true;
        // The path stays published until the delay has passed, so further calls meet it again and
        // rely on the handled counts to ignore it.
        m_monitor->removePathAfterDelay(it.key());
        Q_EMIT refreshedAfterJob(it.key());
    }
    // Replaces the old counts instead of merging them: a path that has left the list is back at 0,
    // and its next publication reloads again. Paths on other remotes are recorded too, so moving
    // to one later does not reload for old jobs.
    m_handledPublished = published;
    // However many paths were new, the current folder is reloaded once.
    if (reload) {
        // The list asks first: the tree's listing of the same folder then takes its answer, and
        // the folder is listed once.
        m_list->reloadRequired(m_selectedFolder->Path);
        m_tree->reloadRequired(m_selectedFolder->Path);
    }
}
