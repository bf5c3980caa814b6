#pragma once

#include "core/db/db_transferred_item.h"
#include "gui/shell/info_panel/info_table_model.h"

#include <QList>

// The files of a stored transfer group, in the order given: name, size, start and end. A file
// with an error shows its name in the error colour and the error in its tooltip.
class TransferredItemsTableModel : public InfoTableModel {
    Q_OBJECT
public:
    enum Column { NameColumn, SizeColumn, StartedAtColumn, CompletedAtColumn, ColumnCount };
    // The relative widths of the columns.
    static constexpr int kWeights[ColumnCount] = {3, 1, 2, 2};

    explicit TransferredItemsTableModel(QList<DbTransferredItem> items, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    QString headerText(int section) const override;

private:
    QList<DbTransferredItem> m_items;
};
