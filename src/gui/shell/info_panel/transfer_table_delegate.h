#pragma once

#include "core/jobs/transfer_row.h"

#include <QStyledItemDelegate>

// Draws the cells of the transfers table: the expand and cancel buttons, the two-line job cell,
// the status chip with its explanation, and the progress bar with its size and file lines.
class TransferTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static QColor statusColor(TransferJobStatus status);
    // The two shades rows alternate between.
    static QColor rowColor(int row, bool dark);
    // Where the chip sits in the status cell (clicks on it open the error sheet).
    static QRect chipRect(const QRect &cell);
    // Where the expand and cancel buttons sit in their cells.
    static QRect buttonRect(const QRect &cell);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintStatusIcon(QPainter *painter, const QRectF &rect, TransferJobStatus status,
                         const QColor &row) const;
};
