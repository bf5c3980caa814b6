#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"

#include <QIcon>
#include <QPixmap>

// Pictures of the remote-folder picker: remotes and local roots, folders and files.
namespace picker_icons {

// The remote's picture at size logical pixels, in the middle of a box of box pixels. A
// cloud-client root shows its backend's picture. Installed assets are used when present, else a
// badge in a colour of the backend type with a cloud or drive mark; null when neither can be
// drawn.
QPixmap remotePixmap(const RemoteItem &item, int size, int box, qreal devicePixelRatio);
// The grey question mark of a remote without a picture.
QPixmap unknownPixmap(int size, qreal devicePixelRatio);

// The folder picture of the tree and the entry pictures of the file table.
QIcon folderIcon();
QIcon entryIcon(const FileItem &entry);

} // namespace picker_icons
