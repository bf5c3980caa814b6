#pragma once

#include "core/model/remote_item.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The explorer's own line icons and the picture of a remote or local root. Remote pictures come
// from the program's assets when they are installed, else from a tinted line icon, so a remote
// always shows something that tells remote from local disk at a glance.
namespace ExplorerIcons {

// An icon of the explorer's set, else of the shared UI kit ("star_outline", "folder").
QIcon icon(const QString &name);
// The icon tinted in one colour at size × size logical pixels.
QPixmap tinted(const QString &name, const QColor &color, int size, qreal devicePixelRatio = 1.0);

// The picture of a remote (its backend's asset when installed).
QIcon remoteIcon(const RemoteItem &item);
// The picture of a backend type; local and unknown types get the drive picture.
QIcon typeIcon(const QString &remoteType);

// The amber of folder icons.
QColor folderColor();

} // namespace ExplorerIcons
