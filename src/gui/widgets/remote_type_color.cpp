/*
 * Picks one of eight fixed colours by hashing the lower-cased type, so "S3" and "s3" match, while
 * different types can share a colour.
 */
#include "gui/widgets/remote_type_color.h"

#include <QHash>

QColor remoteTypeColor(const QString &type) {
    static const QColor palette[] = {QColor(0x1E88E5), QColor(0x43A047), QColor(0x8E24AA),
                                     QColor(0xF4511E), QColor(0x00897B), QColor(0x6D4C41),
                                     QColor(0x3949AB), QColor(0xC0CA33)};
    const size_t hash = qHash(type.toLower());
    return palette[hash % (sizeof(palette) / sizeof(palette[0]))];
}
