/*
 * Feeds the file list's table view and keeps its selection. setRows() swaps in a listing and shows
 * its first rows; a zero-interval timer then has insertNextChunk() add the remainder, and m_shown
 * marks how far the views may look into m_rows. Taps, check boxes and ranges each work out a new
 * selection and pass it to selectionReplaced(), which keeps the ordered list and the lookup set in
 * step and tells the views. data() reads rows and selection together for each cell.
 */
#include "gui/explorer/file_list/file_list_model.h"

#include "core/base/file_size_formatter.h"
#include "core/base/listing_worker.h"
#include "core/files/entry_icons.h"
#include "core/l10n/app_localizations.h"
#include "core/platform/freed_memory.h"
#include "gui/explorer/file_list/entry_icon_painter.h"

#include <QDateTime>
#include <QThreadPool>
#include <QTimer>

FileListModel::FileListModel(QObject *parent)
    : QAbstractTableModel(parent)
    , m_fill(new QTimer(this)) {
    // Single shot with no interval: it fires once, when control is back in the event loop, so the
    // first rows can be painted before the rest go in.
    m_fill->setSingleShot(true);
    m_fill->setInterval(0);
    connect(m_fill, &QTimer::timeout, this, &FileListModel::insertNextChunk);
}

// Goes by the name, not the position, so callers that care about row 0 check the row number as
// well.
bool FileListModel::isFirstRow(const FileItem &item) {
    return item.Name == QLatin1String(".") || item.Name == QLatin1String("..");
}

void FileListModel::setRows(QList<FileItemPtr> rows) {
    // A fill still pending belongs to the listing being replaced and must not fire for this one.
    m_fill->stop();
    beginResetModel();
    const bool leftLargeListing = m_rows.size() >= kLargeListing;
    QList<FileItemPtr> left = std::exchange(m_rows, std::move(rows));
    // With 2500 rows m_shown becomes 2000 and the timer brings in rows 2000 to 2499; with 300 rows
    // all are shown at once and no timer runs.
    m_shown = std::min<qsizetype>(m_rows.size(), kFirstChunk);
    QList<FileItemPtr> leftSelection = std::exchange(m_selected, QList<FileItemPtr>());
    auto leftSet = std::exchange(m_selectedSet, {});
    m_lastTapped.reset();
    endResetModel();
    if (leftLargeListing) {
        // A million entries take a third of a second to free: the listing thread frees them
        // (those nothing else holds), then hands the memory back, while the window goes on.
        listingWorker().start([left = std::move(left), leftSelection = std::move(leftSelection),
                               leftSet = std::move(leftSet)]() mutable {
            // Emptied by hand, since captures would otherwise live until the lambda is destroyed,
            // after releaseFreedMemory() had already run.
            left = {};
            leftSelection = {};
            leftSet = {};
            releaseFreedMemory();
        });
    }
    Q_EMIT selectionChanged();
    // A listing that fits in the first chunk emits filled() from inside setRows(), so listeners
    // must be connected before the call.
    if (isFilling())
        m_fill->start();
    else
        Q_EMIT filled();
}

void FileListModel::releaseFreedMemoryLater() {
    // The allocator keeps what a large listing freed (its answer once read, its entries once
    // left); without this a session that opens large folders again and again only grows. On
    // the listing thread, so the window does not wait.
    listingWorker().start([] { releaseFreedMemory(); });
}

void FileListModel::clear() {
    setRows({});
}

void FileListModel::insertNextChunk() {
    // The table's rows are all of one height: taking in the rest costs it a few milliseconds
    // even at a million rows, so it comes in one step.
    const qsizetype end = m_rows.size();
    // beginInsertRows() needs a last row no smaller than the first, so nothing may be announced
    // when no rows are left to add.
    if (end <= m_shown)
        return;
    beginInsertRows(QModelIndex(), int(m_shown), int(end - 1));
    // rowCount() reads m_shown, so it has to change between the begin and end calls for the views
    // to see a consistent count.
    m_shown = end;
    endInsertRows();
    if (isFilling()) {
        m_fill->start();
        return;
    }
    if (m_rows.size() >= kLargeListing)
        releaseFreedMemoryLater();
    Q_EMIT filled();
}

// Gives null for a negative row and for one that is in m_rows but not shown yet.
FileItemPtr FileListModel::item(int row) const {
    return row >= 0 && row < m_shown ? m_rows.at(row) : nullptr;
}

// Searches from the top, comparing pointers rather than names. An absent entry has index -1, which
// passes the test and is returned as it is; an entry beyond m_shown also gives -1.
int FileListModel::rowOf(const FileItemPtr &item) const {
    const qsizetype index = m_rows.indexOf(item);
    return index < m_shown ? int(index) : -1;
}

bool FileListModel::isSelected(const FileItemPtr &item) const {
    return item && m_selectedSet.contains(item.get());
}

// Every selection change outside setRows() ends here. The set holds bare pointers for quick lookup
// in isSelected(); m_selected keeps those entries alive, so the two must be refilled together.
void FileListModel::selectionReplaced(const QList<FileItemPtr> &items) {
    m_selected = items;
    m_selectedSet.clear();
    for (const FileItemPtr &item : m_selected)
        m_selectedSet.insert(item.get());
    // All shown rows are announced, not only the changed ones, because the select-all box in row 0
    // depends on the whole selection. With no rows there is no valid index to name.
    if (m_shown > 0)
        Q_EMIT dataChanged(index(0, 0), index(int(m_shown) - 1, columnCount_ - 1),
                           {SelectedRole, Qt::CheckStateRole});
    Q_EMIT selectionChanged();
}

// Drops null pointers, the "." and ".." rows and repeats, keeping the order of first appearance.
// Entries are not checked against m_rows.
void FileListModel::setSelection(const QList<FileItemPtr> &items) {
    QList<FileItemPtr> kept;
    for (const FileItemPtr &item : items) {
        if (item && !isFirstRow(*item) && !kept.contains(item))
            kept.append(item);
    }
    selectionReplaced(kept);
}

bool FileListModel::singleTap(int row, bool ctrl, bool shift) {
    const FileItemPtr tapped = item(row);
    if (!tapped)
        return false;
    if (tapped->Name == QLatin1String(".."))
        return true;
    if (tapped->Name == QLatin1String("."))
        return false;
    // Ctrl adds or removes one row and leaves m_lastTapped alone, so a later shift click still
    // starts from the last plain one.
    if (ctrl) {
        QList<FileItemPtr> next = m_selected;
        if (!next.removeOne(tapped))
            next.append(tapped);
        selectionReplaced(next);
        return false;
    }
    // The range replaces the selection, and its anchor stays: a click on row 3, then shift on 7,
    // selects 3 to 7; shift on 5 next selects 3 to 5. Without an anchor nothing happens.
    if (shift) {
        if (!m_lastTapped)
            return false;
        selectRange(std::min(*m_lastTapped, row), std::max(*m_lastTapped, row));
        return false;
    }
    // A plain click on the only selected row clears the selection; the anchor keeps its value.
    if (m_selected.size() == 1 && m_selected.first() == tapped) {
        selectionReplaced({});
        return false;
    }
    m_lastTapped = row;
    selectionReplaced({tapped});
    return false;
}

void FileListModel::selectRange(int first, int last) {
    QList<FileItemPtr> next;
    first = std::max(first, 0);
    // Only shown rows can be picked. A range whose last row is below its first, such as (1, 0)
    // from the table's drag selection, runs no loop and so clears the selection.
    last = std::min<int>(last, int(m_shown) - 1);
    for (int row = first; row <= last; ++row) {
        if (!isFirstRow(*m_rows.at(row)))
            next.append(m_rows.at(row));
    }
    selectionReplaced(next);
}

Qt::CheckState FileListModel::selectAllState() const {
    if (m_selected.isEmpty())
        return Qt::Unchecked;
    // One row is set aside for the "." or ".." row: with 5 rows, 4 selected entries mean Checked
    // and 3 mean PartiallyChecked. The size test keeps a list with just that row from counting as
    // complete.
    if (m_rows.size() > 1 && m_selected.size() == m_rows.size() - 1)
        return Qt::Checked;
    return Qt::PartiallyChecked;
}

void FileListModel::toggleCheckBox(int row) {
    const FileItemPtr target = item(row);
    if (!target)
        return;
    if (isFirstRow(*target)) {
        // Only an empty selection turns into select-all; a partial one is cleared, like a full
        // one.
        if (selectAllState() == Qt::Unchecked) {
            QList<FileItemPtr> all;
            // Walks m_rows rather than the shown part, so rows still waiting for the timer are
            // selected too.
            for (const FileItemPtr &entry : m_rows) {
                if (!isFirstRow(*entry))
                    all.append(entry);
            }
            selectionReplaced(all);
        } else {
            selectionReplaced({});
        }
        return;
    }
    QList<FileItemPtr> next = m_selected;
    if (!next.removeOne(target))
        next.append(target);
    selectionReplaced(next);
}

int FileListModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_shown);
}

int FileListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columnCount_;
}

// Parses an ISO timestamp and converts it to local time. Empty or unreadable text gives an empty
// cell.
QString FileListModel::dateText(const QString &modTime, bool shortDate) {
    if (modTime.isEmpty())
        return QString();
    const QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    return time.isValid()
               ? time.toLocalTime().toString(shortDate ? QStringLiteral("MM/dd/yyyy")
                                                       : QStringLiteral("MM/dd/yyyy HH:mm"))
               : QString();
}

void FileListModel::setShortDates(bool shortDates) {
    if (m_shortDates == shortDates)
        return;
    m_shortDates = shortDates;
    // The title changes with the format, so the header is announced as well as the cells. The
    // cells' tooltip role is included because the full date is offered there only while dates are
    // short.
    Q_EMIT headerDataChanged(Qt::Horizontal, dateModified, dateModified);
    if (m_shown > 0)
        Q_EMIT dataChanged(index(0, dateModified), index(int(m_shown) - 1, dateModified),
                           {Qt::DisplayRole, Qt::ToolTipRole});
}

QString FileListModel::typeText(const FileItem &item) const {
    if (item.IsDir && item.Name == QLatin1String(".."))
        return QString();
    if (item.IsDir)
        return AppLocalizations::of().folder();
    const QString extension = entry_icons::extensionOf(item.Name);
    // The line break keeps the two parts apart, so "a" with "bc" and "ab" with "c" get different
    // keys. Each pair is worked out once and then reused for all rows that share it.
    const QString key = extension + QLatin1Char('\n') + item.MimeType;
    auto found = m_typeCache.constFind(key);
    if (found == m_typeCache.constEnd())
        found = m_typeCache.insert(key, getDisplayFileType(extension, item.MimeType));
    return *found;
}

QVariant FileListModel::data(const QModelIndex &index, int role) const {
    // m_rows may be longer than what the views know of, so the limit is m_shown and not the list's
    // size.
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    const FileItemPtr &entry = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case name:
            return entry->Name;
        case dateModified:
            return dateText(entry->ModTime, m_shortDates);
        case type:
            return typeText(*entry);
        case size:
            // Folders, and files with a negative size, get an empty cell; a file of 0 bytes still
            // shows its size.
            return !entry->IsDir && entry->Size >= 0
                       ? FileSizeFormatter::readableFileSize(entry->Size)
                       : QString();
        }
        return {};
    case Qt::DecorationRole:
        return index.column() == name ? QVariant(EntryIconPainter::icon(*entry)) : QVariant();
    case Qt::TextAlignmentRole:
        if (index.column() == size)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == type)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ToolTipRole:
        if (index.column() == dateModified && m_shortDates)
            return dateText(entry->ModTime);
        // The whole name of a file or folder, for a cell that cuts it short (the delegate shows
        // it only then).
        if (index.column() == name)
            return entry->Name;
        return {};
    case Qt::CheckStateRole:
        if (index.column() != name)
            return {};
        // Row 0 shows the state of the whole list, as toggleCheckBox() acts on it; it is never
        // selected itself.
        if (index.row() == 0 && isFirstRow(*entry))
            return int(selectAllState());
        return int(isSelected(entry) ? Qt::Checked : Qt::Unchecked);
    case SelectedRole:
        return isSelected(entry);
    case EntryRole:
        // A bare pointer that owns nothing: it is good only while the model or another holder
        // keeps the entry.
        return QVariant::fromValue(static_cast<void *>(entry.get()));
    default:
        return {};
    }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    const AppLocalizations texts = AppLocalizations::of();
    // A narrow list shows dates without their time under a short title; the whole title stays
    // in the tooltip.
    if (role == Qt::ToolTipRole)
        return section == dateModified && m_shortDates ? QVariant(texts.dateModified())
                                                       : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case name:
        return texts.name();
    case dateModified:
        return m_shortDates ? texts.dateModifiedShort() : texts.dateModified();
    case type:
        return texts.type();
    case size:
        return texts.size();
    }
    return {};
}

Qt::ItemFlags FileListModel::flags(const QModelIndex &index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    // ItemIsSelectable is left out because selection lives in this model and not in the view's
    // selection model.
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == name)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

// With no types, the base class's mimeData() returns null, so Qt's own item drag has nothing to
// carry; the table starts drags through the list instead.
QStringList FileListModel::mimeTypes() const {
    return {};
}
