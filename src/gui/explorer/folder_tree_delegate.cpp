/*
 * Draws a tree row straight from model roles and theme colours: a rounded background, then the
 * icon, then the elided label. The base style is not called, so the background depends on the
 * selection role, the drag target and the stored hovered index, not on the view's own state flags.
 * Painting and size hint rest on the same widths, so a change to one needs the other.
 */
#include "gui/explorer/folder_tree_delegate.h"

#include "gui/explorer/clipboard/drag_target_notifier.h"
#include "gui/explorer/folder_tree_model.h"
#include "gui/widgets/theme.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

void FolderTreeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    const ColorScheme &c = Theme::instance()->colors();
    const bool selected = index.data(FolderTreeModel::SelectedRole).toBool();
    const FileItemPtr dropTarget = dragTargetProvider()->target();
    // Compared by object address, so another object with the same path is not outlined.
    const bool isDropTarget =
        dropTarget && index.data(FolderTreeModel::FileItemRole).value<void *>() == dropTarget.get();
    const bool hovered = m_hovered.isValid() && m_hovered == index;
    const QString label = index.data(Qt::DisplayRole).toString();
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    const QFontMetrics metrics(option.font);
    // Icon, gaps and margins take 40 pixels: a row 200 wide leaves 160 for the label. qMax stops a
    // row under 40 wide from giving a negative width.
    const int available = qMax(0, row.width() - kIconSize - 6 - 14);
    const QString shown = metrics.elidedText(label, Qt::ElideRight, available);
    const int contentWidth = kIconSize + 6 + metrics.horizontalAdvance(shown) + 12;
    const QRectF pill(row.left() + 1.5, row.top() + 3.5, qMin(contentWidth, row.width() - 3),
                      row.height() - 7);
    if (isDropTarget) {
        // Where a drag would land: outlined in the accent, whatever else the row is.
        painter->setPen(QPen(c.primary, 2));
        painter->setBrush(selected ? c.secondary : ColorScheme::withAlpha(c.primary, 45));
        painter->drawRoundedRect(pill, 6, 6);
    } else if (selected) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.secondary);
        painter->drawRoundedRect(pill, 6, 6);
    } else if (hovered) {
        painter->setPen(QPen(c.secondary, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(pill, 6, 6);
    }
    const QRect iconRect(row.left() + 6, row.top() + (row.height() - kIconSize) / 2, kIconSize,
                         kIconSize);
    icon.paint(painter, iconRect);
    painter->setFont(option.font);
    painter->setPen(selected ? ColorScheme::textOn(c.secondary, c.onSecondary) : c.onSurface);
    // right() is the last pixel inside the icon, so adding 7 leaves a gap of 6.
    painter->drawText(QRect(iconRect.right() + 7, row.top(), available, row.height()),
                      Qt::AlignVCenter | Qt::AlignLeft, shown);
    painter->restore();
}

QSize FolderTreeDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    const QFontMetrics metrics(option.font);
    // The 40 pixels beside the text match those paint takes off, so a row of this width has room
    // for the full label.
    return QSize(kIconSize + 20 + metrics.horizontalAdvance(index.data().toString()), kRowHeight);
}
