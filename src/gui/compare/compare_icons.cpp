/*
 * Draws the icons with QPainter, placing shapes at fractions of the icon's size so that one set of
 * numbers serves all sizes. A request first settles which faces the icon must stand out from, then
 * looks in QPixmapCache under a key that includes those faces. On a miss, the kind's basic colour
 * is adjusted for contrast, the shape is drawn on a transparent pixmap, and the result is cached.
 * The drawing helpers take the painter as it is set up, so the pen has to be ready before they
 * run.
 */
#include "gui/compare/compare_icons.h"

#include "gui/widgets/readable_color.h"
#include "gui/widgets/theme.h"

#include <QApplication>

#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

// These are the starting colours; pixmap() may shift them for contrast, so a drawn icon need not
// match exactly. Kinds without a case of their own, such as the bars, the filter and reload, get
// the neutral grey.
QColor CompareIcons::colorOf(Kind kind) {
    switch (kind) {
    case Kind::copyToRight:
    case Kind::copyToLeft:
        return QColor(0x2e, 0x7d, 0xd2);
    case Kind::equal:
        return QColor(0x2e, 0x9d, 0x4f);
    case Kind::notEqual:
        return QColor(0xe0, 0x8a, 0x00);
    case Kind::error:
    case Kind::stop:
    case Kind::remove:
        return QColor(0xd3, 0x2f, 0x2f);
    case Kind::folder:
        return QColor(0xf2, 0xb1, 0x2c);
    default:
        return QColor(0x60, 0x6a, 0x78);
    }
}

namespace {

// Strokes with the painter's current pen. The left arrow mirrors the right one, each x becoming 1
// - x (0.18 and 0.82, 0.55 and 0.45), so a change to one branch needs the same change in the
// other.
void drawArrow(QPainter &p, qreal s, bool right) {
    QPainterPath path;
    const qreal y = s / 2;
    if (right) {
        path.moveTo(s * 0.18, y);
        path.lineTo(s * 0.78, y);
        path.moveTo(s * 0.55, s * 0.27);
        path.lineTo(s * 0.8, y);
        path.lineTo(s * 0.55, s * 0.73);
    } else {
        path.moveTo(s * 0.82, y);
        path.lineTo(s * 0.22, y);
        path.moveTo(s * 0.45, s * 0.27);
        path.lineTo(s * 0.2, y);
        path.lineTo(s * 0.45, s * 0.73);
    }
    p.drawPath(path);
}

// Fills without an outline, so the pen plays no part. The tab covers the left 40% of the width and
// then slopes down to the body. For the plain folder at size 20 the rectangle runs from 3 to 17,
// the tab's top lies at 5.1 and the body's at 7.2.
void drawFolderShape(QPainter &p, const QRectF &r, const QColor &color) {
    QPainterPath path;
    path.moveTo(r.left(), r.top() + r.height() * 0.15);
    path.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.15);
    path.lineTo(r.left() + r.width() * 0.5, r.top() + r.height() * 0.3);
    path.lineTo(r.right(), r.top() + r.height() * 0.3);
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.left(), r.bottom());
    path.closeSubpath();
    p.fillPath(path, color);
}

// Bars of rising height; `marked` is the bar the button aims at, in the accent blue (pale bars
// beside it made the whole button too faint to be seen as a control).
void drawBars(QPainter &p, qreal s, int marked, const QColor &color, const QColor &markedColor) {
    for (int i = 0; i < 4; ++i) {
        // Heights are 0.2, 0.37, 0.54 and 0.71 of the size, and subtracting them from 0.88 stands
        // all bars on one base line.
        const qreal h = s * (0.2 + 0.17 * i);
        const QRectF bar(s * (0.12 + i * 0.2), s * 0.88 - h, s * 0.14, h);
        p.fillRect(bar, i == marked ? markedColor : color);
    }
}

// An icon is seen at 3:1 against what it is drawn on. The toolbar's buttons sit on the window and,
// under the pointer, on the style's raised face; a row's icon sits on that row's own colour.
QList<QColor> facesUnder(const QColor &background) {
    if (background.isValid())
        return {background};
    const QColor window = Theme::instance()->colors().background;
    const QColor button = QApplication::palette().color(QPalette::Button);
    // Without a row colour the icon has to read on all three faces at once, as the same pixmap
    // serves the resting and the hovered button.
    return {window, button,
            Theme::instance()->colors().isDark() ? button.lighter(150) : button.darker(115)};
}

// Returns the colour untouched when it already passes on every face. The limit of 3.2 leaves a
// little above the promised 3:1. Otherwise deepen() gets the same test, so all faces count there
// too.
QColor readableOn(const QColor &color, const QList<QColor> &faces) {
    const auto reads = [&faces](const QColor &candidate) {
        for (const QColor &face : faces)
            if (readable_color::contrast(candidate, face) < 3.2)
                return false;
        return true;
    };
    if (reads(color))
        return color;
    return readable_color::deepen(color, Theme::instance()->colors().isDark(), reads);
}

} // namespace

QPixmap CompareIcons::pixmap(Kind kind, int size, bool dimmed, qreal devicePixelRatio,
                             const QColor &background) {
    const QList<QColor> faces = facesUnder(background);
    // Rows paint these all the time; draw each form once for each theme and face.
    QString key = QStringLiteral("compare-icon-%1-%2-%3-%4")
                      .arg(int(kind))
                      .arg(size)
                      .arg(dimmed)
                      .arg(devicePixelRatio);
    // name() gives "#rrggbb", so a 16-pixel copyToRight on a white row has the key
    // "compare-icon-0-16-0-1-#ffffff". Anything new that changes the drawing must go into the key,
    // or an older picture is returned.
    for (const QColor &face : faces)
        key += QLatin1Char('-') + face.name();
    QPixmap cached;
    if (QPixmapCache::find(key, &cached))
        return cached;
    // The pixmap is made in device pixels but drawn in logical ones: size 16 at ratio 2 gives
    // 32×32 pixels, while the shapes still use 16. It is filled first because a new QPixmap's
    // content is undefined.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QColor color = colorOf(kind);
    if (dimmed)
        color = QColor(0x7c, 0x82, 0x8b); // off, yet still seen as a control on both themes
    // The dimmed grey goes through the contrast step as well. The folder and marked-bar colours
    // below do not depend on dimmed, so those parts keep their hue in the off form.
    color = readableOn(color, faces);
    const QColor folderColor = readableOn(colorOf(Kind::folder), faces);
    const QColor markedColor = readableOn(colorOf(Kind::copyToRight), faces);
    const qreal s = size;
    // A tenth of the size, but at least 1.5: size 12 gives 1.5 and size 24 gives 2.4, so small
    // icons keep a visible line.
    QPen pen(color, qMax(1.5, s / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    switch (kind) {
    case Kind::copyToRight:
    case Kind::copyToLeft:
        drawArrow(p, s, kind == Kind::copyToRight);
        break;
    case Kind::equal:
        p.drawLine(QPointF(s * 0.22, s * 0.38), QPointF(s * 0.78, s * 0.38));
        p.drawLine(QPointF(s * 0.22, s * 0.62), QPointF(s * 0.78, s * 0.62));
        break;
    case Kind::notEqual:
        p.drawLine(QPointF(s * 0.22, s * 0.38), QPointF(s * 0.78, s * 0.38));
        p.drawLine(QPointF(s * 0.22, s * 0.62), QPointF(s * 0.78, s * 0.62));
        p.drawLine(QPointF(s * 0.62, s * 0.18), QPointF(s * 0.38, s * 0.82));
        break;
    // The disc is filled without an outline, then the pen is set again for the white mark. The
    // round cap makes the single point a dot as wide as the line.
    case Kind::error:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        p.setPen(QPen(Qt::white, qMax(1.5, s / 9.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.27), QPointF(s / 2, s * 0.56));
        p.drawPoint(QPointF(s / 2, s * 0.72));
        break;
    case Kind::folder:
        drawFolderShape(p, QRectF(s * 0.08, s * 0.15, s * 0.84, s * 0.7), color);
        break;
    case Kind::folderUpper:
    case Kind::folderLower: {
        drawFolderShape(p, QRectF(s * 0.05, s * 0.3, s * 0.6, s * 0.5), folderColor);
        const bool up = kind == Kind::folderUpper;
        const qreal x = s * 0.8;
        p.drawLine(QPointF(x, s * 0.15), QPointF(x, s * 0.85));
        // The arrow beside the folder shares one shaft and only its head changes ends. At size 20
        // the shaft runs from 3 to 17; pointing up, the tip is at 3 and the barbs end at 7.
        const qreal tip = up ? s * 0.15 : s * 0.85;
        const qreal back = up ? s * 0.35 : s * 0.65;
        p.drawLine(QPointF(x, tip), QPointF(x - s * 0.13, back));
        p.drawLine(QPointF(x, tip), QPointF(x + s * 0.13, back));
        break;
    }
    case Kind::findSmallest:
        drawBars(p, s, 0, color, markedColor);
        break;
    case Kind::findSmaller:
        drawBars(p, s, 1, color, markedColor);
        break;
    case Kind::findLarger:
        drawBars(p, s, 2, color, markedColor);
        break;
    case Kind::findLargest:
        drawBars(p, s, 3, color, markedColor);
        break;
    case Kind::filter: {
        // Only the outline is stroked, as no brush is set.
        QPainterPath funnel;
        funnel.moveTo(s * 0.12, s * 0.18);
        funnel.lineTo(s * 0.88, s * 0.18);
        funnel.lineTo(s * 0.58, s * 0.52);
        funnel.lineTo(s * 0.58, s * 0.85);
        funnel.lineTo(s * 0.42, s * 0.75);
        funnel.lineTo(s * 0.42, s * 0.52);
        funnel.closeSubpath();
        p.drawPath(funnel);
        break;
    }
    case Kind::reload:
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc starts at 30 degrees and spans 280, leaving a gap of 80 at the right; the two
        // lines form the head near its start.
        p.drawArc(QRectF(s * 0.2, s * 0.2, s * 0.6, s * 0.6), 30 * 16, 280 * 16);
        p.drawLine(QPointF(s * 0.78, s * 0.2), QPointF(s * 0.76, s * 0.38));
        p.drawLine(QPointF(s * 0.76, s * 0.38), QPointF(s * 0.58, s * 0.36));
        break;
    case Kind::stop:
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawRoundedRect(QRectF(s * 0.25, s * 0.25, s * 0.5, s * 0.5), s * 0.08, s * 0.08);
        break;
    case Kind::remove:
        p.drawLine(QPointF(s * 0.3, s * 0.3), QPointF(s * 0.7, s * 0.7));
        p.drawLine(QPointF(s * 0.7, s * 0.3), QPointF(s * 0.3, s * 0.7));
        break;
    }
    // Painting ends before the cache and the caller get their copies of the pixmap.
    p.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}
