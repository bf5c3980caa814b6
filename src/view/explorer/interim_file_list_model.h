/*
 * Declares the table model behind the plain list, which is filled as a whole and read cell by
 * cell.
 */
#pragma once

#include "model/file_item.h"

#include <QAbstractTableModel>
#include <QList>

// The entries of one folder for the plain list: name, size, modification time, type.
class InterimFileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The order here is the order of the columns on screen. columnCount_ has to stay last, since
    // its value, 4, is the number of columns.
    enum Column { name, size, modified, type, columnCount_ };

    using QAbstractTableModel::QAbstractTableModel;

    void setEntries(QList<FileItemPtr> entries);
    // The reference shows the new list after the next setEntries(), so copy it to keep the old
    // one.
    const QList<FileItemPtr> &entries() const { return m_entries; }
    FileItemPtr entryAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

private:
    QList<FileItemPtr> m_entries;
};
