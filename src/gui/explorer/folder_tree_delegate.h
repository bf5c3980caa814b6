#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Paints a folder-tree row: icon, label on the accent when it is the current folder, a thin
// accent outline while hovered. All rows are one height, so the tree can use uniform heights.
class FolderTreeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 30;
    static constexpr int kIconSize = 20;

    using QStyledItemDelegate::QStyledItemDelegate;

    void setHovered(const QPersistentModelIndex &index) { m_hovered = index; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QPersistentModelIndex m_hovered;
};
