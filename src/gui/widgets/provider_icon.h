#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// The program's own drawing of a storage provider: a rounded tile in a colour of the provider
// with its short mark (a monogram, or a glyph for the local disk and links). One look for the
// picker's tiles, the remote form's header and the remote cards.
namespace ProviderIcon {

// The tile at size×size logical pixels.
QPixmap pixmap(const QString &backend, const QString &displayName, int size,
               qreal devicePixelRatio = 1.0);
QIcon icon(const QString &backend, const QString &displayName);

// The letters drawn for a display name ("Google Drive" -> "GD", "SFTP" -> "SFTP").
QString monogram(const QString &displayName);
QColor color(const QString &backend, const QString &displayName);

} // namespace ProviderIcon
