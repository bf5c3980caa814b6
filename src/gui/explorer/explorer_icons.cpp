/*
 * Finds or draws the explorer's pictures, going from the most specific source to the most general.
 * icon() prefers the explorer's own resource over the shared kit. remoteIcon() tries the asset for
 * the item itself and falls back to typeIcon(), which tries the asset for the type and otherwise
 * paints a badge from one of icon()'s glyphs. Type icons are cached by lower-case type for the
 * life of the process.
 */
#include "gui/explorer/explorer_icons.h"

#include "core/remotes/remote_list_icons.h"
#include "gui/widgets/remote_type_color.h"
#include "gui/widgets/themed_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

// The installed asset of a relative asset path, searched beside the executable and in the
// shared data folder; empty when none is installed.
QString installedAsset(const QString &relative) {
    if (relative.isEmpty())
        return {};
    const QString appDir = QCoreApplication::applicationDirPath();
    // The folder beside the executable comes first, so a file there wins over the shared one.
    for (const QString &base : {appDir, appDir + QStringLiteral("/../share/nimbara")}) {
        const QString path = QDir(base).filePath(relative);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// A rounded badge in the type's colour with a white cloud, drawn once per type.
QIcon drawnTypeIcon(const QString &type, const QString &glyph) {
    QIcon result;
    // Each size is painted separately, so the icon has a sharp pixmap for the common sizes instead
    // of scaling one.
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glyph == QLatin1String("hard_drive") ? QColor(0x607D8B)
                                                              : remoteTypeColor(type));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.24, size * 0.24);
        // At size 16 the glyph is 12 pixels wide (11.52 rounded) and sits 2 pixels in from the
        // left and top.
        const int inner = qRound(size * 0.72);
        const QPixmap mark = ThemedIcon::tinted(ExplorerIcons::icon(glyph), Qt::white, inner, 1.0);
        painter.drawPixmap((size - inner) / 2, (size - inner) / 2, mark);
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace

namespace ExplorerIcons {

QIcon icon(const QString &name) {
    const QString own = QStringLiteral(":/nimbara/explorer/icons/%1.svg").arg(name);
    if (QFile::exists(own))
        return QIcon(own);
    return ThemedIcon::icon(name);
}

QPixmap tinted(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    return ThemedIcon::tinted(icon(name), color, size, devicePixelRatio);
}

QIcon typeIcon(const QString &remoteType) {
    static QHash<QString, QIcon> cache;
    const QString key = remoteType.toLower();
    auto found = cache.constFind(key);
    if (found != cache.constEnd())
        return *found;
    QIcon result;
    const QString asset = installedAsset(RemoteListIcons::iconPathForType(key));
    // Without an asset, an empty type counts as local and gets the drive badge; any other type
    // gets the cloud, coloured by its type.
    if (!asset.isEmpty())
        result = QIcon(asset);
    else if (key.isEmpty() || key == QLatin1String("local"))
        result = drawnTypeIcon(key, QStringLiteral("hard_drive"));
    else
        result = drawnTypeIcon(key, QStringLiteral("cloud"));
    cache.insert(key, result);
    return result;
}

QIcon remoteIcon(const RemoteItem &item) {
    if (item.isLocal)
        return typeIcon(QStringLiteral("local"));
    const QString asset = installedAsset(RemoteListIcons::getIconPath(item));
    if (!asset.isEmpty())
        return QIcon(asset);
    return typeIcon(item.remoteType);
}

QColor folderColor() {
    return QColor(0xFFA000);
}

} // namespace ExplorerIcons
