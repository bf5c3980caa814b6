/*
 * Feeds a flat table of file entries to a Qt view: cell text, icons, colours and header captions.
 * Rows arrive whole through setRows and are shown in the order given, since the sort helpers work
 * on the caller's list and never touch the model. One entry may be marked as chosen, and data()
 * colours its row from the current theme. Text and colours are worked out on each request, so a
 * theme, language or choice change only has to signal the view.
 */
#include "gui/picker/picker_file_table_model.h"

#include "core/base/file_size_formatter.h"
#include "core/files/entry_icons.h"
#include "core/l10n/app_localizations.h"
#include "gui/picker/picker_icons.h"
#include "gui/widgets/theme.h"

#include <QDateTime>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

PickerFileTableModel::PickerFileTableModel(QObject *parent)
    : QAbstractTableModel(parent) {
    connect(Theme::instance(), &Theme::changed, this, [this] {
        // An empty table has no valid last index (row 0 - 1 = -1), so there is nothing to
        // announce.
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, columnCountValue - 1),
                               {Qt::BackgroundRole, Qt::ForegroundRole});
    });
}

// The reset pair must enclose the swap, because views drop their indexes and selection on it.
// m_chosen is left alone: the mark shows again if the new list holds the same entry.
void PickerFileTableModel::setRows(const QList<FileItemPtr> &rows) {
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Gives null for a row out of range, including the -1 of an invalid index.
FileItemPtr PickerFileTableModel::itemAt(int row) const {
    return row >= 0 && row < m_rows.size() ? m_rows.at(row) : FileItemPtr();
}

void PickerFileTableModel::setChosen(const FileItemPtr &file) {
    if (m_chosen == file)
        return;
    const FileItemPtr old = m_chosen;
    m_chosen = file;
    // Only the rows that lose or gain the mark are announced. A null file matches no listed entry,
    // so it just clears the old row.
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row) == old || m_rows.at(row) == file)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCountValue - 1),
                               {Qt::BackgroundRole, ChosenRole});
    }
}

void PickerFileTableModel::retranslate() {
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCountValue - 1);
}

namespace {

// Upper case sorts before lower case: "B" (66) comes before "a" (97).
int compareText(const QString &a, const QString &b) {
    // Code-unit order, whatever the locale.
    return QString::compare(a, b, Qt::CaseSensitive);
}

} // namespace

// Descending order swaps the operands instead of negating the result. A negated "less" would be
// true for equal entries, which std::stable_sort does not allow; with the swap, two sizes of 5
// compare false both ways and keep their earlier order.
void PickerFileTableModel::sortEntries(QList<FileItemPtr> &entries, const SortColumn &sort) {
    const bool ascending = sort.order == Qt::AscendingOrder;
    std::function<bool(const FileItemPtr &, const FileItemPtr &)> less;
    switch (sort.column) {
    case nameColumn:
        less = [ascending](const FileItemPtr &a, const FileItemPtr &b) {
            return ascending ? compareText(a->Name, b->Name) < 0
                             : compareText(b->Name, a->Name) < 0;
        };
        break;
    case dateModifiedColumn:
        less = [ascending](const FileItemPtr &a, const FileItemPtr &b) {
            // Compares the raw text, so the order follows time only where the strings share one
            // layout and UTC offset.
            return ascending ? compareText(a->ModTime, b->ModTime) < 0
                             : compareText(b->ModTime, a->ModTime) < 0;
        };
        break;
    case sizeColumn:
        less = [ascending](const FileItemPtr &a, const FileItemPtr &b) {
            return ascending ? a->Size < b->Size : b->Size < a->Size;
        };
        break;
    case typeColumn:
        less = [ascending](const FileItemPtr &a, const FileItemPtr &b) {
            if (a->IsDir != b->IsDir)
                return a->IsDir; // folders first in both directions
            return ascending ? compareText(a->MimeType, b->MimeType) < 0
                             : compareText(b->MimeType, a->MimeType) < 0;
        };
        break;
    default:
        // Leaves the list as it is; less is still empty here and calling it would throw.
        return;
    }
    std::stable_sort(entries.begin(), entries.end(), less);
}

void PickerFileTableModel::sortDefault(QList<FileItemPtr> &entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileItemPtr &a, const FileItemPtr &b) {
                         if (a->IsDir != b->IsDir)
                             return a->IsDir;
                         return compareText(a->Name, b->Name) < 0;
                     });
}

QString PickerFileTableModel::formatModTime(const QString &modTime) {
    if (modTime.isEmpty())
        return {};
    QDateTime time = QDateTime::fromString(modTime, Qt::ISODateWithMs);
    if (!time.isValid()) {
        // rclone writes up to nine fraction digits; Qt reads three.
        static const QRegularExpression fraction(QStringLiteral("(\\.\\d{3})\\d+"));
        QString trimmed = modTime;
        // Drops the digits after the third and keeps what follows: ".123456789Z" becomes ".123Z".
        // A fraction of three digits or fewer does not match.
        trimmed.replace(fraction, QStringLiteral("\\1"));
        time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    }
    if (!time.isValid())
        return {};
    // The stored offset is converted to the user's time zone. Text that cannot be parsed has
    // already returned an empty string, which leaves the cell blank.
    return time.toLocalTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
}

QString PickerFileTableModel::typeText(const FileItem &entry) {
    // Must come before the folder test, or a parent entry flagged as a directory would read
    // "Folder".
    if (entry.Name == QLatin1String(".."))
        return {};
    if (entry.IsDir)
        return QStringLiteral("Folder");
    return getDisplayFileType(entry_icons::extensionOf(entry.Name), entry.MimeType);
}

// Qt expects a table to report no children under a valid parent; only the root has rows.
int PickerFileTableModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PickerFileTableModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : columnCountValue;
}

QVariant PickerFileTableModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const FileItemPtr &entry = m_rows.at(index.row());
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        switch (column) {
        case nameColumn:
            return entry->Name;
        case dateModifiedColumn:
            return formatModTime(entry->ModTime);
        case typeColumn:
            return typeText(*entry);
        // Folders and negative sizes stay blank, while an empty file still shows its size of 0.
        case sizeColumn:
            return !entry->IsDir && entry->Size >= 0
                       ? FileSizeFormatter::readableFileSize(entry->Size)
                       : QString();
        }
        return {};
    case Qt::ToolTipRole:
        return column == nameColumn ? QVariant(entry->Name) : QVariant();
    case Qt::DecorationRole:
        return column == nameColumn ? QVariant(picker_icons::entryIcon(*entry)) : QVariant();
    case Qt::TextAlignmentRole:
        if (column == typeColumn)
            return int(Qt::AlignCenter);
        if (column == sizeColumn)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        if (entry == m_chosen)
            return Theme::instance()->colors().onSecondary;
        // An empty value lets the view use its own colour.
        return {};
    case Qt::BackgroundRole:
        if (entry == m_chosen)
            return Theme::instance()->colors().secondary;
        return {};
    case FileItemRole:
        return QVariant::fromValue(entry);
    case ChosenRole:
        return entry == m_chosen;
    default:
        return {};
    }
}

QVariant PickerFileTableModel::headerData(int section, Qt::Orientation orientation,
                                          int role) const {
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole)
        return {};
    // Fetched on each call, so the signal from retranslate() is enough to bring in the new
    // language.
    const auto texts = AppLocalizations::of();
    switch (section) {
    case nameColumn:
        return texts.name();
    case dateModifiedColumn:
        return texts.dateModified();
    case typeColumn:
        return texts.type();
    case sizeColumn:
        return texts.size();
    }
    return {};
}
