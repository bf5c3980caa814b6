#pragma once

#include "core/model/remote_item.h"

#include <QAbstractListModel>
#include <QList>

class QAbstractItemDelegate;

// The picker's remote area: local roots, then the remotes, one 48 px row each; the selected
// remote's row is highlighted.
class PickerRemoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SelectedRole = Qt::UserRole + 1, CloudFolderRole };
    static constexpr int kRowHeight = 48;

    explicit PickerRemoteListModel(QObject *parent = nullptr);

    void setRemotes(const QList<RemoteItem> &remotes);
    const QList<RemoteItem> &remotes() const { return m_remotes; }
    // -1: none.
    void setSelectedRow(int row);
    int selectedRow() const { return m_selected; }
    // The first row equal to the item, or -1.
    int rowOf(const RemoteItem &item) const;

    // Paints the rows: picture, title, the selection fill.
    static QAbstractItemDelegate *createDelegate(QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    QList<RemoteItem> m_remotes;
    int m_selected = -1;
};
