#pragma once

#include "core/model/file_item.h"

#include <QColor>
#include <QIcon>

// The pictures of entry icons (shape and colour from the entry icon table), drawn once per
// shape and colour and shared by every row.
class EntryIconPainter {
public:
    // The entry's icon in its own colour, or in `color` when that is valid.
    static QIcon icon(const FileItem &entry, const QColor &color = QColor());
};
