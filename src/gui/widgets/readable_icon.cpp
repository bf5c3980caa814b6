/*
 * Recolours an icon so that it stands out against all the backgrounds given, then draws it. on()
 * goes through the pixels and hands each distinct colour to readable(), which keeps one that
 * already passes and otherwise has it shifted in a single direction. paint() puts the pixmap cache
 * in front of this work and centres the result. The faces should be opaque, since the contrast
 * measure ignores alpha.
 */
#include "gui/widgets/readable_icon.h"

#include "gui/widgets/readable_color.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>

namespace readable_icon {

namespace {

bool readsOnAll(const QColor &color, const QList<QColor> &faces) {
    for (const QColor &face : faces)
        if (readable_color::contrast(color, face) < kIconContrast)
            return false;
    return true;
}

// Moved away from the faces: towards black when they are light, white when they are dark.
QColor readable(const QColor &color, const QList<QColor> &faces) {
    if (readsOnAll(color, faces))
        return color;
    double light = 0;
    for (const QColor &face : faces)
        light += readable_color::luminance(face);
    // One direction serves all faces: luminances of 0.8 and 0.3 average 0.55, so the colour
    // darkens. The division needs at least one face, which on() makes sure of.
    const bool lighten = light / faces.size() < 0.18;
    return readable_color::deepen(color, lighten,
                                  [&faces](const QColor &c) { return readsOnAll(c, faces); });
}

} // namespace

QPixmap on(const QPixmap &picture, const QList<QColor> &faces) {
    if (picture.isNull() || faces.isEmpty())
        return picture;
    // In this format the colour is not premultiplied by alpha, so it can be replaced while alpha
    // stays as it is.
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    // Keyed by the colour without its alpha, so the solid and the soft pixels of a stroke share
    // one result and the costly search runs once per colour.
    QHash<QRgb, QRgb> moved;
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = line[x];
            const int alpha = qAlpha(pixel);
            // Faint edge pixels follow their stroke's colour but add nothing to be read by.
            if (alpha < 24)
                continue;
            const QRgb opaque = pixel | 0xFF000000u;
            auto it = moved.constFind(opaque);
            if (it == moved.constEnd())
                it = moved.insert(opaque, readable(QColor::fromRgb(opaque), faces).rgb());
            // The new colour fills the low 24 bits and the pixel's own alpha returns to the top 8,
            // which keeps soft edges soft.
            line[x] = (*it & 0x00FFFFFFu) | (QRgb(alpha) << 24);
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(picture.devicePixelRatio());
    return result;
}

void paint(QPainter *painter, const QRect &rect, const QIcon &icon, const QList<QColor> &faces) {
    if (icon.isNull())
        return;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Rows repaint all the time: each icon is recoloured once for each size and set of faces.
    QString key = QStringLiteral("readable-icon-%1-%2x%3-%4")
                      .arg(icon.cacheKey())
                      .arg(rect.width())
                      .arg(rect.height())
                      .arg(dpr);
    for (const QColor &face : faces)
        key += QLatin1Char('-') + face.name(QColor::HexArgb);
    QPixmap shown;
    // The cache may drop entries to stay within its limit, so a miss is ordinary and the picture
    // is made again.
    if (!QPixmapCache::find(key, &shown)) {
        shown = on(icon.pixmap(rect.size(), dpr), faces);
        QPixmapCache::insert(key, shown);
    }
    // The icon may come out smaller than asked for: 32 device pixels at a ratio of 2 are 16
    // logical ones, which leaves 2 on each side of a rect 20 wide.
    const QSize logical = (QSizeF(shown.size()) / shown.devicePixelRatio()).toSize();
    const QRect target(rect.left() + (rect.width() - logical.width()) / 2,
                       rect.top() + (rect.height() - logical.height()) / 2, logical.width(),
                       logical.height());
    painter->drawPixmap(target, shown);
}

} // namespace readable_icon
