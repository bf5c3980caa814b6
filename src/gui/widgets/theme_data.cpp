#include "gui/widgets/theme_data.h"

#include "gui/widgets/readable_color.h"

namespace {

// The alpha of the accent tint behind a focused or hovered text button (the style sheet's).
constexpr int kTextButtonTint = 28;

ThemeColorScheme makeSet(QRgb lightPrimary, QRgb lightSecondary, QRgb darkPrimary,
                         QRgb darkSecondary) {
    const QColor grey = QColor::fromRgba(0xFFBDBDBD);
    return ThemeColorScheme{
        QColor::fromRgba(lightPrimary),
        QColor::fromRgba(0xFFFFFFFF),
        QColor::fromRgba(lightSecondary),
        QColor::fromRgba(0xFF000000),
        QColor::fromRgba(0xFFECECEC),
        grey,
        QColor::fromRgba(darkPrimary),
        QColor::fromRgba(0xFFECECEC),
        QColor::fromRgba(darkSecondary),
        QColor::fromRgba(0xFFFFFFFF),
        grey,
    };
}

// For a Chinese, Japanese or Korean interface, the CJK face whose glyph shapes match the
// language: Han characters are drawn differently in Japan, Korea, mainland China and Taiwan.
QString cjkFamilyFor(const QLocale &locale) {
    switch (locale.language()) {
    case QLocale::Japanese:
        return QStringLiteral("Noto Sans CJK JP");
    case QLocale::Korean:
        return QStringLiteral("Noto Sans CJK KR");
    case QLocale::Chinese:
        return locale.territory() == QLocale::Taiwan ? QStringLiteral("Noto Sans CJK TC")
                                                     : QStringLiteral("Noto Sans CJK SC");
    default:
        return {};
    }
}

// Families in order: the design's face, then faces a Debian desktop has. A CJK interface puts
// its own CJK face (fonts-noto-cjk) first: the fallback for characters a face lacks follows the
// first face found, not the list, and that face's Latin letters suit the text around them.
QStringList fontFamilies(const QLocale &locale) {
    QStringList families = {QStringLiteral("Poppins"), QStringLiteral("Cantarell"),
                            QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                            QStringLiteral("Noto Sans CJK SC")};
    const QString cjk = cjkFamilyFor(locale);
    if (!cjk.isEmpty()) {
        families.removeAll(cjk);
        families.prepend(cjk);
    }
    return families;
}

QFont makeFont(const QLocale &locale, int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setFamilies(fontFamilies(locale));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// The colour moved towards black (or white) until it reads on every background, and on each
// background under its own light tint (a focused or hovered text button).
QColor readableAccent(const QColor &color, const QList<QColor> &backgrounds, bool lighten) {
    return readable_color::deepen(color, lighten, [&](const QColor &c) {
        for (const QColor &background : backgrounds) {
            const QColor tinted =
                readable_color::over(ColorScheme::withAlpha(c, kTextButtonTint), background);
            if (readable_color::contrast(c, background) < 4.5 ||
                readable_color::contrast(c, tinted) < 4.5)
                return false;
        }
        return true;
    });
}

} // namespace

const std::vector<std::pair<QRgb, ThemeColorScheme>> &themeColorSchemes() {
    static const std::vector<std::pair<QRgb, ThemeColorScheme>> sets = {
        {0xFFFF9800, makeSet(0xFFFF9012, 0xFFF5BE43, 0xFFF57C00, 0xFFFFA726)}, // orange
        {0xFF2196F3, makeSet(0xFF42A5F5, 0xFF90CAF9, 0xFF1976D2, 0xFF42A5F5)}, // blue
        {0xFFF44336, makeSet(0xFFEF5350, 0xFFEF9A9A, 0xFFD32F2F, 0xFFEF5350)}, // red
        {0xFF9C27B0, makeSet(0xFFAB47BC, 0xFFCE93D8, 0xFF7B1FA2, 0xFFAB47BC)}, // purple
        {0xFF00BCD4, makeSet(0xFF26C6DA, 0xFF80DEEA, 0xFF0097A7, 0xFF26C6DA)}, // cyan
        {0xFF4CAF50, makeSet(0xFF4CAF50, 0xFFA5D6A7, 0xFF388E3C, 0xFF66BB6A)}, // green
        {0xFFFFEB3B, makeSet(0xFFFBC02D, 0xFFFFEB3B, 0xFFF57F17, 0xFFFBC02D)}, // yellow
    };
    return sets;
}

const ThemeColorScheme &themeColorSchemeFor(QRgb accent) {
    const auto &sets = themeColorSchemes();
    for (const auto &[key, set] : sets) {
        if (key == accent)
            return set;
    }
    for (const auto &[key, set] : sets) {
        if (key == kDefaultThemeColor)
            return set;
    }
    return sets.front().second;
}

QColor ColorScheme::withAlpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

QColor ColorScheme::textOn(const QColor &background, const QColor &preferred) {
    return readable_color::textOn(background, preferred);
}

QString getFontFamilyForLocale(const QLocale &) {
    return QStringLiteral("Poppins");
}

TextTheme getTextThemeForLocale(const QLocale &locale) {
    return TextTheme{
        makeFont(locale, 28, QFont::Normal), makeFont(locale, 16, QFont::Medium),
        makeFont(locale, 14, QFont::Normal), makeFont(locale, 12, QFont::Normal),
        makeFont(locale, 14, QFont::Medium),
    };
}

ThemeData createTheme(QColor accent, Brightness brightness, const QLocale &locale) {
    const ThemeColorScheme &set = themeColorSchemeFor(accent.rgba());
    const bool dark = brightness == Brightness::dark;

    ColorScheme c;
    c.brightness = brightness;
    c.primary = dark ? set.darkPrimary : set.lightPrimary;
    c.onPrimary =
        readable_color::textOn(c.primary, QColor::fromRgba(dark ? 0xFFECECEC : 0xFFFFFFFF));
    c.secondary = dark ? set.darkSecondary : set.lightSecondary;
    c.onSecondary = QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);
    c.error = QColor::fromRgba(0xFFFF5252);
    c.onError = QColor::fromRgba(0xFFFF5252);
    c.surface = QColor::fromRgba(dark ? 0xFF424242 : 0xFFECECEC);
    c.onSurface = QColor::fromRgba(dark ? 0xFFE0E0E0 : 0xFF000000);
    c.onSecondaryFixed = dark ? set.darkOnSecondaryFixed : set.lightOnSecondaryFixed;
    // Buttons are filled with it: deep enough in the dark theme for their light text to read.
    c.surfaceBright = QColor::fromRgba(dark ? 0xFF575757 : 0xB3FFFFFF);
    c.surfaceContainer = QColor::fromRgba(dark ? 0xFFBDBDBD : 0xFFFAFAFA);
    c.background = QColor::fromRgba(dark ? 0xFF121212 : 0xFFFFFFFF);
    c.onBackground = QColor::fromRgba(dark ? 0xFFFFFFFF : 0xFF000000);

    ThemeData theme;
    theme.colors = c;
    theme.fontFamily = getFontFamilyForLocale(locale);
    theme.text = getTextThemeForLocale(locale);
    theme.dialogBackground = c.surface;
    theme.dividerColor = QColor::fromRgba(0xFFBDBDBD);
    theme.inputLabelColor = ColorScheme::withAlpha(c.onSurface, 150);
    theme.inputFocusColor = dark ? c.secondary : c.primary;
    theme.badgeBackground = c.primary;
    theme.badgeForeground = c.onPrimary;
    theme.scrollThumbColor = ColorScheme::withAlpha(c.secondary, 150);
    theme.accentText =
        readableAccent(dark ? c.secondary : c.primary, {c.surface, c.background}, dark);
    theme.hintText = readableAccent(QColor::fromRgba(dark ? 0xFF9E9E9E : 0xFF757575),
                                    {c.surface, c.background}, dark);
    theme.errorText = readableAccent(c.error, {c.surface, c.background}, dark);
    return theme;
}
