/*
 * Presents the entries of one folder as a flat table. setEntries() swaps the whole list inside a
 * model reset, after which the view asks data() for each cell and the text is formatted at that
 * moment. Finished icons are kept in a cache shared by all models of the process; it has no lock
 * and holds pixmaps, so it belongs to the user-interface thread.
 */
#include "view/explorer/interim_file_list_model.h"

#include "l10n/app_localizations.h"
#include "util/entry_icons.h"
#include "util/file_size_formatter.h"
#include "view/explorer/explorer_icons.h"

#include <QDateTime>
#include <QHash>
#include <QIcon>

namespace {

QIcon entryIcon(const FileItem &entry) {
    static QHash<QString, QIcon> cache;
    const EntryIcon icon = getDisplayIcon(entry);
    // The colour is part of the key, so one kind of icon in two colours gets two cache entries.
    const QString key = icon.data.key + QString::number(icon.rgb);
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    const bool folder = icon.data.shape == EntryIconShape::folder;
    QIcon result;
    // Several sizes go into one icon so that the view can pick a fitting one; the plain list asks
    // for 20.
    for (int size : {16, 20, 24})
        result.addPixmap(folder ? ExplorerIcons::tinted(QStringLiteral("folder_filled"),
                                                        ExplorerIcons::folderColor(), size)
                                : ExplorerIcons::tinted(QStringLiteral("file"),
                                                        QColor::fromRgba(icon.rgb), size));
    cache.insert(key, result);
    return result;
}

} // namespace

void InterimFileListModel::setEntries(QList<FileItemPtr> entries) {
    // The list may change only between these two calls. The reset makes the view drop its old
    // indexes, which could otherwise point at rows that no longer exist.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

FileItemPtr InterimFileListModel::entryAt(int row) const {
    // Gives null for a row outside the list, such as the -1 of an invalid index, so callers have
    // to check.
    return row >= 0 && row < m_entries.size() ? m_entries.at(row) : nullptr;
}

int InterimFileListModel::rowCount(const QModelIndex &parent) const {
    // A valid parent is a cell, and cells have no children; otherwise a tree view would show the
    // whole list again below each row.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int InterimFileListModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(columnCount_);
}

QVariant InterimFileListModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const FileItem &entry = *m_entries.at(index.row());
    if (role == Qt::DecorationRole && index.column() == name)
        return entryIcon(entry);
    if (role == Qt::TextAlignmentRole && index.column() == size)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Icon and alignment are answered above; for other roles an empty value leaves the view its
    // default.
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case name:
        return entry.Name;
    case size:
        return entry.IsDir ? QString() : FileSizeFormatter::readableFileSize(entry.Size);
    case modified: {
        // A time such as 2024-01-01T00:00:00Z is shown in local time, so 02:00 at UTC+2. Text that
        // cannot be parsed is shown as it came.
        const QDateTime time = QDateTime::fromString(entry.ModTime, Qt::ISODateWithMs);
        return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::ShortFormat)
                              : entry.ModTime;
    }
    case type:
        return entry.IsDir
                   ? AppLocalizations::of().folder()
                   : getDisplayFileType(entry_icons::extensionOf(entry.Name), entry.MimeType);
    default:
        return {};
    }
}

QVariant InterimFileListModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    // Looked up at each call instead of being stored, so the titles follow the texts in force when
    // the view asks.
    const AppLocalizations texts = AppLocalizations::of();
    switch (section) {
    case name:
        return texts.name();
    case size:
        return texts.size();
    case modified:
        return texts.dateModified();
    case type:
        return texts.type();
    default:
        return {};
    }
}
