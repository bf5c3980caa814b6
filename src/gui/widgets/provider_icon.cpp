/*
 * Draws a provider's tile and derives the two things that tell tiles apart, the colour and the
 * mark. Both meet in pixmap(): a gradient tile made from color(), then a white glyph for a few
 * backends or else the letters from monogram(). The name shown to the user decides the letters,
 * and the backend's id stands in when that name is empty. Painted tiles are not kept here, so each
 * call paints again, and icon() does so once for each of its sizes.
 */
#include "gui/widgets/provider_icon.h"

#include "gui/widgets/themed_icon.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {

// Marks fixed by exact, case-sensitive display name, looked up before the rules in monogram()
// apply. Without its entry "Amazon S3" would come out as "AS".
const QHash<QString, QString> &monogramOverrides() {
    static const QHash<QString, QString> table{
        {QStringLiteral("Amazon S3"), QStringLiteral("S3")},
        {QStringLiteral("Other S3"), QStringLiteral("S3")},
        {QStringLiteral("Microsoft OneDrive"), QStringLiteral("OD")},
        {QStringLiteral("Microsoft Azure Blob Storage"), QStringLiteral("AB")},
        {QStringLiteral("Microsoft Azure Files Storage"), QStringLiteral("AF")},
        {QStringLiteral("Dropbox"), QStringLiteral("DB")},
        {QStringLiteral("Dropbox for Business"), QStringLiteral("DB")},
        {QStringLiteral("WebDAV"), QStringLiteral("DAV")},
        {QStringLiteral("SMB / CIFS"), QStringLiteral("SMB")},
        {QStringLiteral("Backblaze B2"), QStringLiteral("B2")},
        {QStringLiteral("Cloudflare R2"), QStringLiteral("R2")},
        {QStringLiteral("iCloud Drive"), QStringLiteral("iC")},
        {QStringLiteral("pCloud"), QStringLiteral("pC")},
        {QStringLiteral("1Fichier"), QStringLiteral("1F")},
        {QStringLiteral("IDrive e2"), QStringLiteral("e2")},
    };
    return table;
}

// The backends drawn with a glyph instead of letters.
QString glyphFor(const QString &backend) {
    if (backend == QLatin1String("local"))
        return QStringLiteral("drive");
    if (backend == QLatin1String("alias"))
        return QStringLiteral("link");
    // An empty name tells pixmap() to draw letters.
    return {};
}

} // namespace

namespace ProviderIcon {

QString monogram(const QString &displayName) {
    const QString name = displayName.trimmed();
    if (const auto it = monogramOverrides().constFind(name); it != monogramOverrides().cend())
        return *it;
    // Splits at whatever is neither a letter nor a digit in any script, so brackets, slashes and
    // dashes do not end up in a mark.
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"));
    QStringList words = name.split(separators, Qt::SkipEmptyParts);
    static const QStringList filler{QStringLiteral("The"), QStringLiteral("by"),
                                    QStringLiteral("for"), QStringLiteral("with")};
    // Filler is dropped only in this exact spelling: "Box for Teams" gives "BT", but "Box For
    // Teams" gives "BF".
    words.removeIf([](const QString &word) { return filler.contains(word); });
    // A name that is blank, or made of punctuation and filler alone, has no word left, and first()
    // below needs one.
    if (words.isEmpty())
        return QStringLiteral("?");
    const QString first = words.first();
    // An acronym stays whole ("SFTP", "GCS").
    if (words.size() == 1 && first.size() <= 4 && first == first.toUpper())
        return first;
    if (words.size() >= 2)
        return (QString(first.at(0)) + words.at(1).at(0)).toUpper();
    // One word: its first letter and its next capital ("PikPak" -> "PP"), else its second letter.
    for (int i = 1; i < first.size(); ++i)
        if (first.at(i).isUpper())
            return QString(first.at(0).toUpper()) + first.at(i);
    // Without a later capital "mega" gives "Me", and a lone "x" gives "X".
    return first.size() > 1 ? QString(first.at(0).toUpper()) + first.at(1).toLower()
                            : first.toUpper();
}

QColor color(const QString &backend, const QString &displayName) {
    static const QColor palette[] = {
        QColor(0x1E88E5), QColor(0x43A047), QColor(0x8E24AA), QColor(0xF4511E),
        QColor(0x00897B), QColor(0x6D4C41), QColor(0x3949AB), QColor(0xD81B60),
        QColor(0x00838F), QColor(0xEF6C00), QColor(0x546E7A), QColor(0xC62828),
    };
    if (backend == QLatin1String("local"))
        return QColor(0x455A64);
    const QString key = displayName.isEmpty() ? backend : displayName;
    // Called without a seed, qHash stays clear of the random seed that Qt's hash tables use in
    // each process. The remainder picks the entry: a hash of 29 takes index 5 of the 12. Adding,
    // removing or reordering entries can therefore recolour providers.
    const size_t hash = qHash(key);
    return palette[hash % (sizeof(palette) / sizeof(palette[0]))];
}

QPixmap pixmap(const QString &backend, const QString &displayName, int size,
               qreal devicePixelRatio) {
    if (size <= 0)
        return {};
    // The buffer is counted in device pixels while the painter works in logical ones: size 40 at a
    // ratio of 1.5 makes a buffer of 60 by 60, and the drawing below still reckons with 40.
    QPixmap out(qRound(size * devicePixelRatio), qRound(size * devicePixelRatio));
    out.setDevicePixelRatio(devicePixelRatio);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, size, size);
    const QColor base = color(backend, displayName);
    QLinearGradient fill(box.topLeft(), box.bottomLeft());
    fill.setColorAt(0, base.lighter(112));
    fill.setColorAt(1, base.darker(108));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, size * 0.24, size * 0.24);

    const QString glyph = glyphFor(backend);
    if (!glyph.isEmpty()) {
        // At size 40 the glyph is 25 wide (24.8 rounded) and starts 7.5 from the left and the top.
        const int inner = qRound(size * 0.62);
        const QPixmap mark =
            ThemedIcon::tinted(ThemedIcon::icon(glyph), Qt::white, inner, devicePixelRatio);
        painter.drawPixmap(QPointF((size - inner) / 2.0, (size - inner) / 2.0), mark);
        return out;
    }
    const QString letters = monogram(displayName.isEmpty() ? backend : displayName);
    QFont font = painter.font();
    font.setBold(true);
    // Longer marks take a smaller font to stay inside the tile: at size 40 two letters get 17
    // pixels, three 13 and four 11. The floor of 6 takes over on small tiles, as four letters at
    // size 16 would get 4.
    const double share = letters.size() <= 2 ? 0.42 : letters.size() == 3 ? 0.33 : 0.27;
    font.setPixelSize(qMax(6, qRound(size * share)));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, letters);
    return out;
}

QIcon icon(const QString &backend, const QString &displayName) {
    QIcon result;
    // Each size is painted on its own instead of being scaled from one, so its letters and corners
    // are worked out for that size.
    for (int size : {16, 24, 32, 40, 48, 64})
        result.addPixmap(pixmap(backend, displayName, size));
    return result;
}

} // namespace ProviderIcon
