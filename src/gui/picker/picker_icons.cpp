/*
 * Draws the picker's pictures from bundled SVGs, installed asset files and a painted fallback. A
 * remote's picture is looked up as an asset, replaced by a badge when that yields nothing, then
 * centred in its box. Folder and file icons are tinted once at fixed sizes and kept in
 * function-level statics, which are filled without a lock, so they belong on the GUI thread.
 */
#include "gui/picker/picker_icons.h"

#include "core/files/entry_icons.h"
#include "core/remotes/remote_list_icons.h"
#include "gui/widgets/remote_type_color.h"
#include "gui/widgets/themed_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>

namespace picker_icons {

namespace {

QIcon pickerSvg(const QString &name) {
    return QIcon(QStringLiteral(":/nimbara/picker/icons/%1.svg").arg(name));
}

// Tries the executable's folder first, then ../share/nimbara beside it; an empty result tells the
// caller to fall back to a badge.
QString installedAsset(const QString &relative) {
    const QString appDir = QCoreApplication::applicationDirPath();
    for (const QString &base : {appDir, appDir + QStringLiteral("/../share/nimbara")}) {
        const QString path = QDir(base).filePath(relative);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

QPixmap badge(const QString &type, int size, qreal dpr) {
    const bool local = type.isEmpty() || type == QLatin1String("local");
    // The pixmap is allocated in device pixels while the painter works in logical ones: size 30 at
    // a ratio of 1.5 gives 45 x 45 pixels, still drawn as 30 x 30.
    QPixmap pixmap(qRound(size * dpr), qRound(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(local ? QColor(0x455A64) : remoteTypeColor(type));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.24, size * 0.24);
    // For size 30 the mark is 21 wide and starts at 4.5, which is why the position is a QPointF.
    const int inner = qRound(size * 0.7);
    const QIcon mark = ThemedIcon::icon(local ? QStringLiteral("drive") : QStringLiteral("cloud"));
    painter.drawPixmap(QPointF((size - inner) / 2.0, (size - inner) / 2.0),
                       ThemedIcon::tinted(mark, Qt::white, inner, dpr));
    return pixmap;
}

// Scales the picture to size whatever its own pixel dimensions: size 20 in a box of 30 is drawn
// from 5 to 25 on both axes.
QPixmap centred(const QPixmap &picture, int size, int box, qreal dpr) {
    QPixmap out(qRound(box * dpr), qRound(box * dpr));
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(QRectF((box - size) / 2.0, (box - size) / 2.0, size, size), picture,
                       QRectF(picture.rect()));
    return out;
}

} // namespace

QPixmap remotePixmap(const RemoteItem &item, int size, int box, qreal dpr) {
    QString type = item.remoteType;
    QString asset = RemoteListIcons::getIconPath(item);
    // Type and asset are replaced together, so the badge fallback takes the backend's colour too.
    // A value that is not a string is ignored.
    if (const auto cloudType = item.getOption(QStringLiteral("_localCloudRemoteType"));
        cloudType && cloudType->is_string()) {
        type = QString::fromStdString(cloudType->get<std::string>());
        asset = RemoteListIcons::iconPathForType(type);
    }
    QPixmap picture;
    if (const QString path = installedAsset(asset); !path.isEmpty())
        picture = QIcon(path).pixmap(QSize(size, size), dpr);
    // Covers both a missing asset and a file that could not be rendered.
    if (picture.isNull())
        picture = badge(type, size, dpr);
    if (picture.isNull())
        return {};
    return centred(picture, size, box, dpr);
}

QPixmap unknownPixmap(int size, qreal dpr) {
    return ThemedIcon::tinted(pickerSvg(QStringLiteral("question")), QColor(0x9E9E9E), size, dpr);
}

QIcon folderIcon() {
    static QIcon icon;
    if (icon.isNull()) {
        const QColor yellow = QColor::fromRgba(entry_icons::kFolderYellowRgb);
        for (int size : {16, 20, 24, 40, 48})
            icon.addPixmap(
                ThemedIcon::tinted(pickerSvg(QStringLiteral("folder_filled")), yellow, size, 1.0));
    }
    return icon;
}

QIcon entryIcon(const FileItem &entry) {
    const EntryIcon look = getDisplayIcon(entry);
    if (look.data.shape == EntryIconShape::folder)
        return folderIcon();
    // Keyed by colour alone, because everything that is not a folder uses the same file shape;
    // each colour is tinted once and stays cached.
    static QHash<quint32, QIcon> files;
    auto it = files.find(look.rgb);
    if (it == files.end()) {
        QIcon icon;
        for (int size : {16, 20, 24, 40, 48})
            icon.addPixmap(ThemedIcon::tinted(pickerSvg(QStringLiteral("file")),
                                              QColor::fromRgba(look.rgb), size, 1.0));
        it = files.insert(look.rgb, icon);
    }
    return *it;
}

} // namespace picker_icons
