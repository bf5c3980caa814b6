#include "gui/explorer/file_list/explorer_list_view.h"

#include "core/base/app_log.h"
#include "core/base/clock.h"
#include "core/base/file_size_formatter.h"
#include "core/base/path_helpers.h"
#include "core/files/cut_copy_paste.h"
#include "core/files/drop_acceptance.h"
#include "core/files/file_operations.h"
#include "core/l10n/app_localizations.h"
#include "core/rc/api.h"
#include "core/rc/app_context.h"
#include "core/remotes/fetch_remote_list.h"
#include "gui/explorer/button_labels.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/clipboard/entry_transfer.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"
#include "gui/explorer/explorer_icons.h"
#include "gui/explorer/explorer_view.h"
#include "gui/explorer/explorer_view_drop.h"
#include "gui/explorer/file_list/drag_feedback.h"
#include "gui/explorer/file_list/file_list_delegate.h"
#include "gui/explorer/file_list/file_list_model.h"
#include "gui/explorer/file_list/file_list_sorter.h"
#include "gui/explorer/file_list/file_list_table.h"
#include "gui/explorer/file_list/menu_action.h"
#include "gui/platform/keyboard_modifiers.h"
#include "gui/widgets/circular_progress_indicator.h"
#include "gui/widgets/custom_dialog.h"
#include "gui/widgets/custom_filled_button.h"
#include "gui/widgets/dialog_overlay.h"
#include "gui/widgets/theme.h"
#include "gui/widgets/themed_icon.h"
#include "gui/widgets/toast.h"

#include <QDesktopServices>
#include <QDrag>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kEntriesMime = QStringLiteral("application/x-nimbara-entries");

// The entries of the drag in progress; the drag carries only their serial number, because
// entries are told apart by identity and cannot travel as text.
struct DragPayload {
    quint64 serial = 0;
    QList<FileItemPtr> items;
};
DragPayload &payload() {
    static DragPayload current;
    return current;
}

} // namespace

ExplorerListView::ExplorerListView(const ExplorerFileList::Context &context)
    : QWidget(context.parent)
    , m_rootItems(context.rootItems)
    , m_remoteItem(context.selectedRemoteItem)
    , m_panelIndex(context.panelIndex)
    , m_tabIndex(context.tabIndex)
    , m_ops(context.operations)
    , m_model(new FileListModel(this))
    , m_rightClickTimer(new QTimer(this)) {
    setObjectName(QStringLiteral("explorerListView"));
    setAttribute(Qt::WA_Hover);
    m_table = new FileListTable(this);
    m_table->setModel(m_model);
    QHeaderView *header = m_table->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(FileListModel::name, Qt::AscendingOrder);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setFixedHeight(FileListDelegate::kRowHeight);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setMinimumSectionSize(40);
    // The columns fit the list's width until the user drags a divider (fitColumns()).
    connect(header, &QHeaderView::sectionResized, this, [this] {
        if (!m_fittingColumns)
            m_userSizedColumns = true;
    });
    m_table->viewport()->installEventFilter(this);
    // The hint is the list's, not the table's: it shows over the spinner and the summary line
    // too, where the table is hidden or does not reach.
    m_dropHint = new DragFeedback(nullptr, nullptr, false, this);
    m_dropHint->hide();
    // The whole list is the shown folder's drop target. Without this the header, the summary
    // line, the margin and the spinner of a load (a reload a finished job started under a
    // resting pointer) handed the drag to the panel behind, whose "Cannot drop here" then
    // stood over the list.
    setAcceptDrops(true);
    // The folder a drag would land in is outlined, whichever view the drag came from.
    connect(dragTargetProvider(), &DragTargetNotifier::changed, m_table->viewport(),
            qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        if (m_isLoading) {
            // Put the mark back: nothing sorts while a load runs.
            m_table->header()->setSortIndicator(m_sort.column < 0 ? 0 : m_sort.column,
                                                m_sort.order);
            return;
        }
        const Qt::SortOrder order = m_table->header()->sortIndicatorOrder();
        sortBy(column, order);
    });

    m_spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->addWidget(new CircularProgressIndicator(36), 0, Qt::AlignCenter);
    m_emptyPage = new QLabel;
    m_emptyPage->setObjectName(QStringLiteral("noFilesFound"));
    m_emptyPage->setAlignment(Qt::AlignCenter);
    m_emptyPage->setAutoFillBackground(true);

    // A folder that could not be listed says so, with the server's reason and a way to try
    // again, where its entries would be.
    m_failurePage = new QWidget;
    m_failurePage->setObjectName(QStringLiteral("listingFailurePage"));
    auto *failureLayout = new QVBoxLayout(m_failurePage);
    failureLayout->setContentsMargins(24, 24, 24, 24);
    failureLayout->setSpacing(10);
    failureLayout->addStretch(1);
    auto *failureIcon = new QLabel;
    failureIcon->setObjectName(QStringLiteral("listingFailureIcon"));
    failureLayout->addWidget(failureIcon, 0, Qt::AlignHCenter);
    m_failureTitle = new QLabel;
    m_failureTitle->setObjectName(QStringLiteral("listingFailureTitle"));
    m_failureTitle->setAlignment(Qt::AlignCenter);
    m_failureTitle->setWordWrap(true);
    QFont titleFont = m_failureTitle->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(15);
    m_failureTitle->setFont(titleFont);
    failureLayout->addWidget(m_failureTitle);
    m_failureReason = new QLabel;
    m_failureReason->setObjectName(QStringLiteral("listingFailureReason"));
    m_failureReason->setAlignment(Qt::AlignCenter);
    m_failureReason->setWordWrap(true);
    m_failureReason->setTextFormat(Qt::PlainText);
    m_failureReason->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failureLayout->addWidget(m_failureReason);
    m_retryButton = new QPushButton;
    m_retryButton->setObjectName(QStringLiteral("retryListingButton"));
    m_retryButton->setCursor(Qt::PointingHandCursor);
    // Retry re-lists the folder in the tree too, so its node's failure mark goes with the list's.
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        if (m_ops.onReload && m_currentFolder)
            m_ops.onReload(this, m_currentFolder);
        else
            reload();
    });
    failureLayout->addWidget(m_retryButton, 0, Qt::AlignHCenter);
    failureLayout->addStretch(2);

    m_summaryRow = new QWidget;
    m_summaryRow->setObjectName(QStringLiteral("folderSummaryRow"));
    // Grows instead of cutting: a longer language wraps the summary onto a second line.
    m_summaryRow->setMinimumHeight(40);
    auto *summaryLayout = new QHBoxLayout(m_summaryRow);
    summaryLayout->setContentsMargins(8, 8, 8, 8);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("folderSummary"));
    m_summary->setWordWrap(true);
    m_duplicatesButton = new QPushButton;
    m_duplicatesButton->setObjectName(QStringLiteral("duplicateNamesButton"));
    m_duplicatesButton->setFlat(true);
    m_duplicatesButton->setCursor(Qt::PointingHandCursor);
    connect(m_duplicatesButton, &QPushButton::clicked, this,
            &ExplorerListView::showDuplicateNameDialog);
    summaryLayout->addWidget(m_summary, 1);
    summaryLayout->addWidget(m_duplicatesButton);

    auto *tablePage = new QWidget;
    auto *tableLayout = new QVBoxLayout(tablePage);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    tableLayout->addWidget(m_table, 1);
    tableLayout->addWidget(m_summaryRow);

    m_pages = new QStackedWidget;
    m_pages->addWidget(m_spinnerPage);
    m_pages->addWidget(m_emptyPage);
    m_pages->addWidget(tablePage);
    m_pages->addWidget(m_failurePage);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_pages);

    m_rightClickTimer->setSingleShot(true);
    m_rightClickTimer->setInterval(400);
    connect(m_rightClickTimer, &QTimer::timeout, this,
            [this] { showPopupMenu(m_rightClickPos, nullptr); });

    connect(m_model, &FileListModel::selectionChanged, m_table->viewport(),
            qOverload<>(&QWidget::update));
    connect(copyCutPasteStateProvider(), &CopyCutPasteStateNotifier::changed, this,
            [this](const CopyCutPasteState &state) {
                if (state.anyPressed())
                    QTimer::singleShot(0, this, &ExplorerListView::onKeyStateChanged);
                update();
            });
    connect(Theme::instance(), &Theme::changed, this, [this] {
        retranslate();
        update();
    });
    retranslate();
    updatePage();
}

ExplorerListView::~ExplorerListView() = default;

void ExplorerListView::fitColumns() {
    if (m_userSizedColumns)
        return;
    QHeaderView *header = m_table->header();
    QFont font = m_table->font();
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    // Cell padding of the delegate (6 + 8) and a little air.
    constexpr int kPadding = 16;
    const int longDate = metrics.horizontalAdvance(QStringLiteral("00/00/0000 00:00")) + kPadding;
    const int shortDate = metrics.horizontalAdvance(QStringLiteral("00/00/0000")) + kPadding;
    const int size = metrics.horizontalAdvance(QStringLiteral("1024 KB")) + kPadding;
    const int type = metrics.horizontalAdvance(QStringLiteral("Text Document")) + kPadding;
    // Check box, icon and a short name.
    constexpr int kNameShort = 90;
    constexpr int kNameRoomy = 160;
    const int available = m_table->viewport()->width();
    // Names come first: where the name would get less room than the date, dates drop their
    // time (it stays in the cell's tooltip).
    const bool shortDates = available - longDate - size < 2 * longDate;
    m_model->setShortDates(shortDates);
    // The column keeps room for its whole title (and the sort mark): a narrow list's title is
    // the short one, so the names keep the room.
    const int title =
        header->fontMetrics().horizontalAdvance(
            m_model->headerData(FileListModel::dateModified, Qt::Horizontal).toString()) +
        kPadding + 12;
    const int date = shortDates ? qMax(shortDate, title) : qMax(longDate, title);
    // Name, date and size come first; the type shows where there is room for it too.
    const bool showType = available >= kNameRoomy + date + size + type;
    const int name = qMax(kNameShort, available - date - size - (showType ? type : 0));
    m_fittingColumns = true;
    header->setSectionHidden(FileListModel::type, !showType);
    header->resizeSection(FileListModel::name, name);
    header->resizeSection(FileListModel::dateModified, date);
    header->resizeSection(FileListModel::size, size);
    if (showType)
        header->resizeSection(FileListModel::type, type);
    m_fittingColumns = false;
}

bool ExplorerListView::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        fitColumns();
    return QWidget::eventFilter(watched, event);
}

void ExplorerListView::retranslate() {
    const ColorScheme &c = Theme::instance()->colors();
    m_emptyPage->setText(AppLocalizations::of().noFilesFound());
    QPalette empty = m_emptyPage->palette();
    empty.setColor(QPalette::Window, c.isDark() ? QColor(0x424242) : QColor(0xEEEEEE));
    empty.setColor(QPalette::WindowText, c.onSurface);
    m_emptyPage->setPalette(empty);
    m_failureTitle->setText(AppLocalizations::of().folderListingFailed());
    m_retryButton->setText(AppLocalizations::of().retry());
    if (auto *icon = m_failurePage->findChild<QLabel *>(QStringLiteral("listingFailureIcon")))
        icon->setPixmap(ThemedIcon::tinted(ThemedIcon::icon(QStringLiteral("warning")), c.error, 40,
                                           devicePixelRatioF()));
    QPalette failure = m_failurePage->palette();
    failure.setColor(QPalette::WindowText, c.onSurface);
    m_failurePage->setPalette(failure);
    m_failureTitle->setPalette(failure);
    m_failureReason->setPalette(failure);
    QPalette table = m_table->palette();
    // The dark theme's bright surface is a mid grey that washes the rows out; keep it deep.
    const QColor bright = c.isDark()                  ? QColor(0x262626)
                          : c.surfaceBright.isValid() ? c.surfaceBright
                                                      : c.surface;
    table.setColor(QPalette::Base, bright);
    table.setColor(QPalette::Window, bright);
    table.setColor(QPalette::Text, c.onSurface);
    table.setColor(QPalette::Button, bright);
    table.setColor(QPalette::ButtonText, c.onSurface);
    m_table->setPalette(table);
    // The application's style sheet pins the viewport's palette as it was when the sheet was
    // applied, so a live theme switch must reach the viewport itself.
    m_table->viewport()->setPalette(table);
    m_summaryRow->setAutoFillBackground(true);
    QPalette summary = m_summaryRow->palette();
    summary.setColor(QPalette::Window, bright);
    m_summaryRow->setPalette(summary);
    m_duplicatesButton->setText(AppLocalizations::of().duplicateNamesFound());
    m_duplicatesButton->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; border: none; padding: 0 6px; }")
            .arg(c.error.name()));
    m_model->headerDataChanged(Qt::Horizontal, 0, FileListModel::columnCount_ - 1);
    updateSummary();
    // Titles of another language need other widths.
    fitColumns();
}

void ExplorerListView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
        // Fresh headers start again on the name mark without sorting the rows.
        m_table->header()->setSortIndicator(FileListModel::name, Qt::AscendingOrder);
    }
    QWidget::changeEvent(event);
}

// ---- Loading -------------------------------------------------------------------------------

void ExplorerListView::setCurrentFolder(const FileItemPtr &folder) {
    if (!folder)
        return;
    if (m_currentFolder && folder->Path == m_currentFolder->Path &&
        folder->Remote == m_currentFolder->Remote)
        return;
    m_currentFolder = folder;
    startLoad();
}

void ExplorerListView::reloadRequired(const QString &path) {
    // Only the shown folder is re-listed: a reload of another folder (the tree's menu) must
    // never move the list, nor rewrite the folder later operations act in.
    if (!m_currentFolder || m_currentFolder->Path != path)
        return;
    startLoad();
}

void ExplorerListView::reload() {
    startLoad();
}

void ExplorerListView::setLoading(bool loading) {
    m_isLoading = loading;
    updatePage();
}

void ExplorerListView::sortBy(int column, Qt::SortOrder order) {
    if (m_isLoading)
        return;
    m_sort = Sort{column, order};
    if (column >= 0)
        m_table->header()->setSortIndicator(column, order);
    startLoad();
}

QString ExplorerListView::folderKey(const FileItem &folder) {
    return folder.Remote.value_or(QString()) + QLatin1Char('\n') + folder.Path;
}

void ExplorerListView::startLoad() {
    if (!m_currentFolder)
        return;
    // A reload of the shown folder (a job that ended on the remote, Reload, a new sort order)
    // leaves its rows on screen, to be read and chosen, until the new listing replaces them:
    // a list that blanked at every job's end lost the user's clicks and keys meanwhile. Another
    // folder, or one whose listing failed, starts from the spinner.
    const QString folder = folderKey(*m_currentFolder);
    // Reloads asked for while the folder's listing is on its way (every item of a paste ends as
    // a job of its own) make one more listing once it is in, not one each.
    if (!m_runningFolder.isEmpty() && m_runningFolder == folder) {
        m_loadAgain = true;
        return;
    }
    if (folder != m_rowsFolder || !m_listingFailure.isEmpty()) {
        m_rowsFolder.clear();
        // Operations already handed the old selection keep their own copy.
        m_model->clear();
        m_isLoading = true;
        updatePage();
    }
    m_runningFolder = folder;
    m_loadAgain = false;
    runLoad(QPointer<ExplorerListView>(this), m_currentFolder, m_sort, ++m_loadGeneration);
}

ExplorerListView::LoadEnd::~LoadEnd() {
    if (self)
        self->loadEnded(generation);
}

void ExplorerListView::loadEnded(quint64 generation) {
    if (generation != m_loadGeneration)
        return;
    m_runningFolder.clear();
    if (!std::exchange(m_loadAgain, false))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_runningFolder.isEmpty())
                startLoad();
        },
        Qt::QueuedConnection);
}

QCoro::Task<> ExplorerListView::runLoad(QPointer<ExplorerListView> self, FileItemPtr folder,
                                        Sort sort, quint64 generation) {
    // However this load ends, a reload asked for meanwhile follows it.
    const LoadEnd ended{self, generation};
    const qint64 startedMs = Clock::monotonicMs();
    FetchChildOptions options;
    options.context = AppContext::instance();
    options.failure = std::make_shared<QString>();
    auto listing = self->m_listing.load(folder, false, options);
    std::optional<QList<FileItemPtr>> fetched = co_await std::move(listing);
    if (!self || !fetched || generation != self->m_loadGeneration)
        co_return; // a newer load owns the list now
    if (!options.failure->isEmpty()) {
        self->showListingFailure(*options.failure);
        co_return;
    }
    self->m_listingFailure.clear();
    const qint64 listedMs = Clock::monotonicMs();
    // Handed over, not shared: the listing thread then lets go of the answer's own list, a
    // million entries' counts stepped down, instead of the window.
    auto preparing = FileListSorter::prepareInBackground(std::move(*fetched), sort.column,
                                                         sort.order, self->makeFirstRow());
    fetched.reset();
    PreparedListing prepared = co_await std::move(preparing);
    if (!self || generation != self->m_loadGeneration)
        co_return;
    self->m_duplicateNames = prepared.duplicateNames;
    self->m_numFiles = prepared.files;
    self->m_numFolders = prepared.folders;
    self->m_totalSize = prepared.totalSize;
    const qint64 preparedMs = Clock::monotonicMs();
    const QString key = folderKey(*folder);
    // What the user chose, and where they were, as the new rows come in for the same folder.
    const ShownPlace place = key == self->m_rowsFolder ? self->shownPlace() : ShownPlace{};
    self->m_model->setRows(std::move(prepared.entries));
    self->m_rowsFolder = key;
    self->restoreShownPlace(place);
    self->m_isLoading = false;
    self->updateSummary();
    self->updatePage();
    // Where a slow folder's time went, on the clock a benchmark reads too.
    appLogDebug(QStringLiteral("File list: %1 load started at %2, listed at %3, prepared at %4, "
                               "rows set at %5")
                    .arg(folder->Path)
                    .arg(startedMs)
                    .arg(listedMs)
                    .arg(preparedMs)
                    .arg(Clock::monotonicMs()));
    Q_EMIT self->loaded();
}

ExplorerListView::ShownPlace ExplorerListView::shownPlace() const {
    ShownPlace place;
    for (const FileItemPtr &item : m_model->selection())
        place.chosen.append({item->Name, item->IsDir});
    place.scroll = m_table->verticalScrollBar()->value();
    return place;
}

void ExplorerListView::restoreShownPlace(const ShownPlace &place) {
    if (place.chosen.isEmpty() && place.scroll == 0)
        return;
    QHash<std::pair<QString, bool>, FileItemPtr> listed;
    listed.reserve(m_model->allRows().size());
    for (const FileItemPtr &item : m_model->allRows())
        listed.insert({item->Name, item->IsDir}, item);
    QList<FileItemPtr> chosen;
    for (const auto &entry : place.chosen)
        if (const FileItemPtr item = listed.value(entry))
            chosen.append(item);
    if (!chosen.isEmpty())
        m_model->setSelection(chosen);
    // The rows come in two steps; the view goes back to where it was once they all are.
    const auto restoreView = [this, scroll = place.scroll] {
        m_table->verticalScrollBar()->setValue(scroll);
    };
    if (!m_model->isFilling()) {
        restoreView();
        return;
    }
    const quint64 generation = m_loadGeneration;
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(m_model, &FileListModel::filled, this, [this, once, generation, restoreView] {
        disconnect(*once);
        if (generation == m_loadGeneration)
            restoreView();
    });
}

void ExplorerListView::showListingFailure(const QString &reason) {
    m_listingFailure = reason;
    m_failureReason->setText(reason);
    // Trying again cannot change a name that no request can carry.
    m_retryButton->setVisible(!(m_currentFolder && m_currentFolder->nameNotUtf8));
    m_duplicateNames.clear();
    m_numFiles = 0;
    m_numFolders = 0;
    m_totalSize = 0;
    m_model->setRows({});
    m_isLoading = false;
    updateSummary();
    updatePage();
    Q_EMIT loaded();
}

FileItemPtr ExplorerListView::makeFirstRow() const {
    const QString path = m_currentFolder->Path;
    // ".." leads up wherever there is an up: also above a tab's start folder (the home folder
    // of the local disk, a folder reached by typing its path).
    const bool below = !path.isEmpty();
    FileItemPtr row = FileItem::make(true, QString(), QString(),
                                     below ? QStringLiteral("..") : QStringLiteral("."),
                                     below ? getParentPath(path) : path, -1);
    row->ID = QString();
    row->Dirty = false;
    row->Remote = m_currentFolder->Remote;
    row->remoteItem = m_currentFolder->remoteItem;
    return row;
}

void ExplorerListView::updatePage() {
    if (m_isLoading)
        m_pages->setCurrentIndex(0);
    else if (!m_listingFailure.isEmpty())
        m_pages->setCurrentWidget(m_failurePage);
    else if (m_model->allRows().isEmpty())
        m_pages->setCurrentIndex(1);
    else
        m_pages->setCurrentIndex(2);
}

QString ExplorerListView::summaryText() const {
    const AppLocalizations texts = AppLocalizations::of();
    return texts.nFiles(m_numFiles) + QStringLiteral(", ") + texts.nFolders(m_numFolders) +
           QStringLiteral(", ") + texts.totalFileSize() + QStringLiteral(": ") +
           FileSizeFormatter::readableFileSize(m_totalSize);
}

void ExplorerListView::updateSummary() {
    m_summary->setText(summaryText());
    m_duplicatesButton->setVisible(!m_duplicateNames.isEmpty());
    QPalette p = m_summary->palette();
    p.setColor(QPalette::WindowText, Theme::instance()->colors().onSurface);
    m_summary->setPalette(p);
}

QList<FileItemPtr> ExplorerListView::selectedItems() const {
    return m_model->selection();
}

// ---- Duplicate names ----------------------------------------------------------------------

void ExplorerListView::showDuplicateNameDialog() {
    const AppLocalizations texts = AppLocalizations::of();
    auto *body = new QWidget;
    body->setFixedSize(600, 300);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *message = new QLabel(texts.duplicateNamesFoundMessage());
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(15);
    QStringList names;
    for (const FileItemPtr &entry : m_duplicateNames)
        names.append(entry->Name);
    auto *list = new QPlainTextEdit(names.join(QLatin1Char('\n')));
    list->setObjectName(QStringLiteral("duplicateNamesList"));
    list->setReadOnly(true);
    layout->addWidget(list, 1);
    layout->addSpacing(10);
    auto *ask = new QLabel(texts.duplicateNamesAskToRename());
    ask->setWordWrap(true);
    layout->addWidget(ask);
    auto *cancel = new CustomFilledButton(texts.cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *rename = new CustomFilledButton(texts.rename());
    rename->setObjectName(QStringLiteral("renameButton"));
    const QString title = m_currentFolder->Remote.value_or(QString()) + QStringLiteral(": ") +
                          texts.duplicateNamesFound();
    auto *overlay = new DialogOverlay(new CustomDialog(title, body, {cancel, rename}), false);
    connect(cancel, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(false); });
    connect(rename, &QAbstractButton::clicked, overlay, [overlay] { overlay->close(true); });
    overlay->open(this);
    QPointer<ExplorerListView> self(this);
    const QString notedPath = m_currentFolder->Path;
    const QString target =
        m_currentFolder->Remote.value_or(QString()) + QLatin1Char(':') + m_currentFolder->Path;
    overlay->whenFinished([self, notedPath, target](const QVariant &result) {
        if (!result.toBool())
            return;
        [](QPointer<ExplorerListView> self, QString notedPath, QString target) -> QCoro::Task<> {
            auto dedupe = API::dedupeWithCoreCommand(target);
            co_await std::move(dedupe);
            if (!self)
                co_return;
            Toast::show(self, AppLocalizations::of().renameDuplicatesDone());
            if (self->m_currentFolder && self->m_currentFolder->Path == notedPath)
                self->startLoad();
        }(self, notedPath, target);
    });
}

// ---- Selection and navigation ---------------------------------------------------------------

void ExplorerListView::onDataRowSingleTap(int row) {
    const FileItemPtr item = m_model->item(row);
    if (!item)
        return;
    if (m_model->singleTap(row, isCtrlDown(), isShiftDown())) {
        // The ".." row: enter the parent folder. The row stays a row; the parent is a folder
        // item of its own, named as a folder, so paste and drop take it like any other.
        FileItemPtr parent = FileItem::make(
            true, QString(), QString(), item->Path.section(QLatin1Char('/'), -1), item->Path, -1);
        parent->ID = QString();
        parent->Remote = item->Remote;
        parent->remoteItem = item->remoteItem;
        m_parentEnteredByClick = true;
        enterFolder(parent);
    }
}

bool ExplorerListView::takeParentEnteredByClick() {
    return std::exchange(m_parentEnteredByClick, false);
}

void ExplorerListView::enterFolder(const FileItemPtr &folder) {
    m_currentFolder = folder;
    if (m_ops.onFolderSelected)
        m_ops.onFolderSelected(folder);
    startLoad();
}

void ExplorerListView::onDataRowDoubleTap(int row) {
    const FileItemPtr item = m_model->item(row);
    if (!item)
        return;
    // "." is the shown folder already, and ".." is entered by its first click.
    if (FileListModel::isFirstRow(*item))
        return;
    if (item->IsDir) {
        enterFolder(item);
        return;
    }
    download({item});
}

void ExplorerListView::onCheckBox(int row) {
    m_model->toggleCheckBox(row);
}

void ExplorerListView::onPrimaryPress(int row) {
    // A new press starts a new click: only the second press of the same double-click is the
    // one that must not act on what the first click brought up.
    m_parentEnteredByClick = false;
    if (isCtrlDown())
        return;
    const FileItemPtr item = m_model->item(row);
    if (!item || FileListModel::isFirstRow(*item))
        m_model->setSelection({});
}

void ExplorerListView::onDragSelectionStart() {
    m_model->setSelection({});
}

void ExplorerListView::onDragSelectionRows(int first, int last) {
    if (first > last) {
        m_model->setSelection({});
        return;
    }
    m_model->selectRange(first, last);
}

bool ExplorerListView::handleKey(QKeyEvent *event) {
    const int rows = m_model->rowCount();
    if (rows <= 1)
        return false;
    const QList<FileItemPtr> selection = m_model->selection();
    const int current = selection.isEmpty() ? 0 : m_model->rowOf(selection.last());
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const int next = std::clamp(current + (event->key() == Qt::Key_Up ? -1 : 1), 1, rows - 1);
        if (event->modifiers() & Qt::ShiftModifier) {
            const int anchor = m_model->lastTappedIndex().value_or(next);
            QList<FileItemPtr> range;
            for (int r = std::min(anchor, next); r <= std::max(anchor, next); ++r)
                range.append(m_model->item(r));
            m_model->setSelection(range);
        } else {
            m_model->setSelection({});
            m_model->singleTap(next, false, false);
        }
        m_table->scrollTo(m_model->index(next, 0));
        return true;
    }
    case Qt::Key_A:
        if (!(event->modifiers() & Qt::ControlModifier))
            return false;
        m_model->selectRange(1, rows - 1);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selection.size() == 1 && selection.first()->IsDir) {
            onDataRowDoubleTap(current);
            return true;
        }
        return false;
    case Qt::Key_Delete:
        if (!selection.isEmpty() && m_ops.onDelete) {
            m_ops.onDelete(this, selection);
            return true;
        }
        return false;
    default:
        return false;
    }
}

// ---- Transfers started by the list itself ---------------------------------------------------

void ExplorerListView::download(const QList<FileItemPtr> &items) {
    EntryTransfer::pickAndDownload(this, items);
}

void ExplorerListView::upload() {
    EntryTransfer::pickAndUpload(this, m_currentFolder);
}

// ---- Context menu ---------------------------------------------------------------------------

void ExplorerListView::onSecondaryPress(const QPoint &pos, const QPoint &globalPos) {
    const int row = m_table->rowAtY(pos.y());
    if (row >= 0) {
        onDataRowSecondaryTap(globalPos, row);
        return;
    }
    m_rightClickTimer->stop();
    m_rightClickPos = globalPos;
    m_rightClickTimer->start();
}

void ExplorerListView::mousePressEvent(QMouseEvent *event) {
    // The empty-folder message takes the background menu too.
    if (event->button() == Qt::RightButton) {
        m_rightClickTimer->stop();
        m_rightClickPos = event->globalPosition().toPoint();
        m_rightClickTimer->start();
    }
    QWidget::mousePressEvent(event);
}

void ExplorerListView::onDataRowSecondaryTap(const QPoint &globalPos, int row) {
    m_rightClickTimer->stop();
    const FileItemPtr item = m_model->item(row);
    if (!item || item->Name == QLatin1String(".."))
        return;
    showPopupMenu(globalPos, item);
}

void ExplorerListView::showPopupMenu(const QPoint &globalPos, const FileItemPtr &row) {
    QMenu *menu = buildContextMenu(row);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPos);
}

QMenu *ExplorerListView::buildContextMenu(const FileItemPtr &row) {
    const AppLocalizations texts = AppLocalizations::of();
    QList<FileItemPtr> selection = m_model->selection();
    const bool local = m_currentFolder && isLocalFs(m_currentFolder->Remote);
    const int clipboard = CutCopyPaste::instance()->count();
    // The "." row stands for the shown folder: nothing may delete, cut or rename it.
    const bool protectedRow = row && FileListModel::isFirstRow(*row);
    // A menu opened on an entry that is not among the chosen ones is about that entry alone:
    // the choice moves to it, as the user sees before picking an action.
    if (row && !selection.contains(row)) {
        selection = protectedRow ? QList<FileItemPtr>{} : QList<FileItemPtr>{row};
        m_model->setSelection(selection);
    }
    const qsizetype n = selection.size();
    const bool target = row || n > 0;
    const QList<FileItemPtr> acting = n > 0 ? selection : QList<FileItemPtr>{row};
    // Copied or downloaded, the "." row is the shown folder, under the name the user knows it
    // by. The whole local disk has no such name: it is not offered there.
    const FileItemPtr shownFolder =
        protectedRow && n == 0 && !local ? FileOperation::folderAsEntry(m_currentFolder) : nullptr;
    const QList<FileItemPtr> copied = shownFolder ? QList<FileItemPtr>{shownFolder} : acting;

    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("fileListMenu"));
    QPointer<ExplorerListView> self(this);
    auto add = [menu](MenuAction action, const QString &text, const QString &icon,
                      std::function<void()> perform) {
        QAction *entry = menu->addAction(ExplorerIcons::icon(icon), literalLabel(text));
        entry->setObjectName(menuActionName(action));
        QObject::connect(entry, &QAction::triggered, menu, std::move(perform));
    };
    if (target && !local && (!(protectedRow && n == 0) || shownFolder))
        add(MenuAction::download, texts.download(), QStringLiteral("download"), [self, copied] {
            if (self)
                self->download(copied);
        });
    if (!local)
        add(MenuAction::upload, texts.upload(), QStringLiteral("upload"), [self] {
            if (self)
                self->upload();
        });
    if (target && !(protectedRow && n == 0))
        add(MenuAction::cut, n < 2 ? texts.cut() : texts.cutMultipleItems(QString::number(n)),
            QStringLiteral("cut"), [acting] {
                CutCopyPaste::instance()->clearItems();
                CutCopyPaste::instance()->setItems(acting, true);
            });
    if (target && (!(protectedRow && n == 0) || shownFolder))
        add(MenuAction::copy, n < 2 ? texts.copy() : texts.copyMultipleItems(QString::number(n)),
            QStringLiteral("copy"), [copied] {
                CutCopyPaste::instance()->clearItems();
                CutCopyPaste::instance()->setItems(copied, false);
            });
    if (clipboard > 0 && m_ops.onPaste)
        add(MenuAction::paste, texts.pasteMultipleItems(QString::number(clipboard)),
            QStringLiteral("paste"), [self, row] {
                if (!self)
                    return;
                CutCopyPaste::instance()->toStringItems();
                const FileItemPtr into = row && row->IsDir && !FileListModel::isFirstRow(*row)
                                             ? row
                                             : self->m_currentFolder;
                self->m_ops.onPaste(self, into);
                self->m_model->setSelection({});
            });
    if (target && !(protectedRow && n == 0) && m_ops.onDelete)
        add(MenuAction::delete_,
            n < 2 ? texts.delete_() : texts.deleteMultipleItems(QString::number(n)),
            QStringLiteral("trash"), [self, acting] {
                if (self)
                    self->m_ops.onDelete(self, acting);
            });
    const FileItemPtr renamed = row ? row : (n == 1 ? selection.first() : nullptr);
    if (renamed && !FileListModel::isFirstRow(*renamed) && m_ops.onRename)
        add(MenuAction::rename, texts.rename(), QStringLiteral("edit"), [self, renamed] {
            if (self)
                self->m_ops.onRename(self, renamed);
        });
    if (m_ops.onCreateDirectory)
        add(MenuAction::newFolder, texts.newFolder(), QStringLiteral("folder"), [self] {
            if (self)
                self->m_ops.onCreateDirectory(self, self->m_currentFolder);
        });
    if (local && row)
        add(MenuAction::openInExplorer, texts.openInExplorer(), QStringLiteral("open_in_new"),
            [row] {
                const QString root = row->Remote.value_or(QStringLiteral("/"));
                const QString path = root.endsWith(QLatin1Char('/'))
                                         ? root + row->Path
                                         : root + QLatin1Char('/') + row->Path;
                QDesktopServices::openUrl(QUrl::fromLocalFile(path));
            });
    if (row && row->IsDir && m_ops.onGetSize)
        add(MenuAction::getSize, texts.getSize(), QStringLiteral("info"), [self, row] {
            if (self)
                self->m_ops.onGetSize(self, row);
        });
    const bool publicLink = ExplorerView::offersPublicLink(m_rootItems);
    if (publicLink && m_ops.onGetPublicLink)
        add(MenuAction::publicLink, texts.getPublicLink(), QStringLiteral("link"), [self, row] {
            // From empty space the link is for the shown folder.
            if (self)
                self->m_ops.onGetPublicLink(self, row ? row : self->m_currentFolder);
        });
    if (m_ops.onReload)
        add(MenuAction::reload, texts.reload(), QStringLiteral("refresh"), [self] {
            if (self)
                self->m_ops.onReload(self, self->m_currentFolder);
        });
    return menu;
}

// ---- Clipboard keys -------------------------------------------------------------------------

void ExplorerListView::copySelectedItems() {
    CutCopyPaste::instance()->clearItems();
    CutCopyPaste::instance()->setItems(m_model->selection(), false);
}

void ExplorerListView::cutSelectedItems() {
    CutCopyPaste::instance()->clearItems();
    CutCopyPaste::instance()->setItems(m_model->selection(), true);
}

bool ExplorerListView::pasteItems() {
    if (!m_currentFolder)
        return false;
    const QList<FileItemPtr> selection = m_model->selection();
    const FileItemPtr target =
        !selection.isEmpty() && selection.first()->IsDir ? selection.first() : m_currentFolder;
    return pasteClipboardInto(this, target, m_ops);
}

void ExplorerListView::onKeyStateChanged() {
    CopyCutPasteStateNotifier *keys = copyCutPasteStateProvider();
    const CopyCutPasteState state = keys->state();
    if (!state.anyPressed() || !ExplorerKeyHandler::keysBelongTo(this))
        return;
    if (state.isCopyPressed || state.isCutPressed) {
        if (m_model->selection().isEmpty()) {
            keys->resetState();
            return;
        }
        if (state.isCopyPressed)
            copySelectedItems();
        else
            cutSelectedItems();
        keys->resetState();
        keys->setCopyWaiting();
        return;
    }
    if (state.isPastePressed) {
        pasteItems();
        keys->resetState();
    }
}

// ---- Drag and drop --------------------------------------------------------------------------

QMimeData *ExplorerListView::mimeDataFor(const QList<FileItemPtr> &items) {
    DragPayload &current = payload();
    ++current.serial;
    current.items = items;
    auto *mime = new QMimeData;
    mime->setData(kEntriesMime, QByteArray::number(QCoreApplication::applicationPid()) + ':' +
                                    QByteArray::number(current.serial));
    return mime;
}

QList<FileItemPtr> ExplorerListView::itemsOf(const QMimeData *mime) {
    if (!mime || !mime->hasFormat(kEntriesMime))
        return {};
    const QList<QByteArray> parts = mime->data(kEntriesMime).split(':');
    if (parts.size() != 2 || parts[0].toLongLong() != QCoreApplication::applicationPid() ||
        parts[1].toULongLong() != payload().serial)
        return {};
    return payload().items;
}

FileItemPtr ExplorerListView::dropTargetAt(const QList<FileItemPtr> &items,
                                           const QPoint &viewportPos) const {
    // Above the rows (the header) or below them (the summary line) a scrolled table would
    // name a row out of sight.
    const FileItemPtr row = m_table->viewport()->rect().contains(viewportPos)
                                ? m_model->item(m_table->rowAtY(viewportPos.y()))
                                : nullptr;
    if (row && checkDropAcceptance(items, row))
        return row;
    if (checkDropAcceptance(items, m_currentFolder))
        return m_currentFolder;
    return nullptr;
}

void ExplorerListView::startEntryDrag(int row) {
    const FileItemPtr grabbed = m_model->item(row);
    if (!grabbed || FileListModel::isFirstRow(*grabbed))
        return;
    QList<FileItemPtr> selection = m_model->selection();
    // Grabbing an entry that is not among the chosen ones drags that entry alone, as a menu
    // opened on it acts on it alone: what moves is what the user took hold of.
    if (!selection.contains(grabbed)) {
        selection = {grabbed};
        m_model->setSelection(selection);
    }
    const QList<FileItemPtr> items = selection;
    auto *drag = new QDrag(this);
    drag->setMimeData(mimeDataFor(items));
    drag->setPixmap(DragFeedback::draggedPicture(items, font(), devicePixelRatioF()));
    drag->setHotSpot(QPoint(-12, -12));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    dragTargetProvider()->set(nullptr);
    DragFeedback::endAllDrags();
}

void ExplorerListView::setDragState(bool over, bool accepted) {
    if (over == m_isDragOver && accepted == m_isDropAccepted)
        return;
    m_isDragOver = over;
    m_isDropAccepted = accepted;
    update();
}

void ExplorerListView::onDragHover(QDragMoveEvent *event, const QPoint &pos) {
    const QList<FileItemPtr> items = itemsOf(event->mimeData());
    if (!items.isEmpty()) {
        const FileItemPtr target = dropTargetAt(items, pos);
        setDragState(true, bool(target));
        dragTargetProvider()->set(target);
        m_dropHint->followDrag(event, items, m_table->viewport()->mapTo(this, pos));
        if (!target) {
            event->ignore();
            return;
        }
        acceptEntryDrop(event, items, target);
        return;
    }
    if (event->mimeData()->hasUrls() && isTabSelected()) {
        setDragState(true, true);
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    event->ignore();
}

void ExplorerListView::onDragLeave() {
    setDragState(false, false);
    dragTargetProvider()->set(nullptr);
    m_dropHint->endDrag();
}

void ExplorerListView::onDropEvent(QDropEvent *event, const QPoint &pos) {
    const QList<FileItemPtr> items = itemsOf(event->mimeData());
    setDragState(false, false);
    m_dropHint->endDrag();
    if (!items.isEmpty()) {
        const FileItemPtr target = dropTargetAt(items, pos);
        if (!target) {
            event->ignore();
            return;
        }
        const bool ctrl = acceptEntryDrop(event, items, target);
        if (m_ops.onDrop)
            m_ops.onDrop(items, target, ctrl, false, false);
        return;
    }
    if (event->mimeData()->hasUrls() && isTabSelected()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        onDesktopDrop(event->mimeData());
        return;
    }
    event->ignore();
}

void ExplorerListView::onDesktopDrop(const QMimeData *mime) {
    QStringList paths;
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    if (paths.isEmpty() || !m_currentFolder)
        return;
    // Every item is taken to lie in the first one's folder.
    QString first = paths.first();
    first.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString drive = first.startsWith(QLatin1Char('/'))
                              ? QStringLiteral("/")
                              : first.left(first.indexOf(QLatin1Char('/')) + 1);
    QString parentPath = QFileInfo(first).path();
    parentPath.replace(parentPath.indexOf(drive), drive.size(), QString());
    FileItemPtr parent = FileItem::make(true, QString(), QString(), QString(), parentPath, -1);
    parent->Remote = drive;
    parent->remoteItem = m_currentFolder->remoteItem;
    QList<FileItemPtr> items;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const bool isDir = info.isDir();
        const QString name = QString(path)
                                 .replace(QLatin1Char('\\'), QLatin1Char('/'))
                                 .section(QLatin1Char('/'), -1);
        FileItemPtr item = FileItem::make(
            isDir, QString(),
            isDir ? QString()
                  : info.lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
            name, parentPath + QLatin1Char('/') + name, isDir ? 0 : info.size());
        item->ID = item->Path;
        item->Remote = drive;
        item->parent = parent;
        item->remoteItem = m_currentFolder->remoteItem;
        items.append(item);
    }
    EntryTransfer::onDesktopDrop(this, items, paths, m_currentFolder);
}

bool ExplorerListView::isTabSelected() const {
    // A panel shows only its selected tab; the others' views are hidden.
    return isVisible();
}

void ExplorerListView::dragEnterEvent(QDragEnterEvent *event) {
    onDragHover(event, m_table->viewport()->mapFrom(this, event->position().toPoint()));
    // Entered even where the verdict is no: the moves that follow decide per position.
    if (!itemsOf(event->mimeData()).isEmpty())
        event->accept();
}

void ExplorerListView::dragMoveEvent(QDragMoveEvent *event) {
    onDragHover(event, m_table->viewport()->mapFrom(this, event->position().toPoint()));
}

void ExplorerListView::dragLeaveEvent(QDragLeaveEvent *) {
    onDragLeave();
}

void ExplorerListView::dropEvent(QDropEvent *event) {
    onDropEvent(event, m_table->viewport()->mapFrom(this, event->position().toPoint()));
}

// ---- Frame ----------------------------------------------------------------------------------

void ExplorerListView::enterEvent(QEnterEvent *event) {
    update();
    QWidget::enterEvent(event);
}

void ExplorerListView::leaveEvent(QEvent *event) {
    update();
    QWidget::leaveEvent(event);
}

QColor ExplorerListView::borderColor() const {
    const QColor green(0x43A047);
    if (m_isDragOver)
        return m_isDropAccepted ? green : QColor(0xE53935);
    // Green where a paste would land: the same rule the paste key follows, not an enter or
    // leave a menu or dialog may have left standing.
    if (copyCutPasteStateProvider()->state().isCopyWaiting &&
        ExplorerKeyHandler::keysBelongTo(this))
        return green;
    return Qt::transparent;
}

void ExplorerListView::paintEvent(QPaintEvent *) {
    const QColor border = borderColor();
    if (border.alpha() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(border, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}
