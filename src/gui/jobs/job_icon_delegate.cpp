/*
 * Paints a cell in two passes: the style draws the background and states without text or icon,
 * then the icon is tinted and drawn centred on top.
 */
#include "gui/jobs/job_icon_delegate.h"

#include "gui/widgets/themed_icon.h"

#include <QApplication>
#include <QPainter>

void JobIconDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    // Taken out before the option is cleared, since the style would otherwise draw the icon in its
    // own place and colour.
    const QIcon icon = base.icon;
    base.icon = QIcon();
    base.text.clear();
    base.features &= ~QStyleOptionViewItem::HasDecoration;
    QStyle *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, option.widget);
    if (icon.isNull())
        return;
    // The device's pixel ratio keeps the tinted icon sharp on scaled screens.
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap =
        ThemedIcon::tinted(icon, option.palette.color(QPalette::Text), kIconSize, dpr);
    const QRect box(option.rect.center() - QPoint(kIconSize / 2, kIconSize / 2),
                    QSize(kIconSize, kIconSize));
    painter->drawPixmap(box, pixmap);
}
