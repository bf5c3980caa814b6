#pragma once

#include <QStyledItemDelegate>

// Paints the file list's rows: the selection on the primary colour at alpha 100, the hovered row
// dimmed, and in the name cell a check box, the entry icon, a 10 px gap and the name.
class FileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 32;

    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the check box of a name cell lies.
    static QRect checkBoxRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
    // The tooltip a name cell gives: the whole name where the cell cuts it, else none.
    static QString toolTipFor(const QStyleOptionViewItem &option, const QModelIndex &index);
    // Where the name is written in a name cell, and in which font.
    static QRect nameTextRect(const QRect &cell);
    static QFont nameFont(const QFont &font);
    bool editorEvent(QEvent *, QAbstractItemModel *, const QStyleOptionViewItem &,
                     const QModelIndex &) override {
        return false; // the list handles its own clicks
    }
};
