/*
 * Builds an entry's icon from its shape and a tint, and keeps each finished icon in a cache that
 * is never emptied. The tint is settled first because it is part of the cache key, and only a miss
 * draws anything.
 */
#include "gui/explorer/file_list/entry_icon_painter.h"

#include "core/files/entry_icons.h"
#include "gui/explorer/explorer_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

QPixmap arrow(bool up, const QColor &color, int size) {
    QPixmap pixmap(size, size);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, size / 10.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const qreal s = size;
    // Y grows downward, so an up arrow's tip has the small y: at size 20 the tip is at 3.6, the
    // base at 16.4 and the wing ends at 9.6.
    const qreal tip = up ? s * 0.18 : s * 0.82;
    const qreal base = up ? s * 0.82 : s * 0.18;
    const qreal wing = up ? s * 0.48 : s * 0.52;
    painter.drawLine(QPointF(s / 2, base), QPointF(s / 2, tip));
    painter.drawLine(QPointF(s / 2, tip), QPointF(s * 0.22, wing));
    painter.drawLine(QPointF(s / 2, tip), QPointF(s * 0.78, wing));
    return pixmap;
}

} // namespace

QIcon EntryIconPainter::icon(const FileItem &entry, const QColor &color) {
    static QHash<QString, QIcon> cache;
    const EntryIcon data = getDisplayIcon(entry);
    const QColor tint = color.isValid()                             ? color
                        : data.data.shape == EntryIconShape::folder ? ExplorerIcons::folderColor()
                                                                    : QColor::fromRgba(data.rgb);
    // Keeping alpha in the key stops a translucent tint from sharing its opaque twin's icon. The
    // shape is not added, so entries with equal keys must have equal shapes.
    const QString key = data.data.key + QLatin1Char('#') + tint.name(QColor::HexArgb);
    const auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QIcon result;
    for (int size : {16, 20, 24, 32}) {
        switch (data.data.shape) {
        case EntryIconShape::arrowUpward:
        case EntryIconShape::arrowDownward:
            result.addPixmap(arrow(data.data.shape == EntryIconShape::arrowUpward, tint, size));
            break;
        case EntryIconShape::folder:
            result.addPixmap(ExplorerIcons::tinted(QStringLiteral("folder_filled"), tint, size));
            break;
        default:
            result.addPixmap(ExplorerIcons::tinted(QStringLiteral("file"), tint, size));
            break;
        }
    }
    cache.insert(key, result);
    return result;
}
