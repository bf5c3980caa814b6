#pragma once

#include "core/model/file_item.h"

#include <QAbstractTableModel>
#include <QList>

#include <optional>

// The picker's file area: name, date modified, type and size of a folder's entries. The model
// never orders rows by itself: a header click asks the dialog, which hands back the rows sorted.
class PickerFileTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { nameColumn, dateModifiedColumn, typeColumn, sizeColumn, columnCountValue };
    enum Role { FileItemRole = Qt::UserRole + 1, ChosenRole };

    struct SortColumn {
        int column = nameColumn;
        Qt::SortOrder order = Qt::AscendingOrder;
    };

    explicit PickerFileTableModel(QObject *parent = nullptr);

    void setRows(const QList<FileItemPtr> &rows);
    QList<FileItemPtr> rows() const { return m_rows; }
    FileItemPtr itemAt(int row) const;
    // The chosen file's row is highlighted; compared by identity.
    void setChosen(const FileItemPtr &file);
    // Re-reads the header texts (language change).
    void retranslate();

    // Orders entries by a column as the table asks; any other column keeps the order.
    static void sortEntries(QList<FileItemPtr> &entries, const SortColumn &column);
    // Folders first, then by Name, code unit by code unit.
    static void sortDefault(QList<FileItemPtr> &entries);
    // "MM/dd/yyyy HH:mm" in local time; empty for an empty or unreadable time.
    static QString formatModTime(const QString &modTime);
    static QString typeText(const FileItem &entry);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<FileItemPtr> m_rows;
    FileItemPtr m_chosen;
};
