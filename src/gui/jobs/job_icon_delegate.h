#pragma once

#include <QStyledItemDelegate>

// Draws a cell's icon alone, centred and in the text colour of the theme: the job manager's
// expander and history buttons.
class JobIconDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kIconSize = 20;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
};
