#pragma once

#include <QStyledItemDelegate>

// Draws the job manager's name cell: a calendar mark for a scheduled job, then the title over a
// line of remote icons (source, arrow, destination, extra destinations).
class JobNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    // Where the calendar mark of a cell is drawn (an empty rect when the job is not scheduled).
    static QRect scheduleMarkRect(const QStyleOptionViewItem &option, const QModelIndex &index);
};
