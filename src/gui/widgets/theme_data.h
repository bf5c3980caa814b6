#pragma once

#include "core/settings/settings_state.h"

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QString>

#include <utility>
#include <vector>

// The colour set of one accent colour, in the stored order of its eleven colours.
struct ThemeColorScheme {
    QColor lightPrimary;
    QColor lightOnPrimary;
    QColor lightSecondary;
    QColor lightOnSecondary;
    QColor lightSurface;
    QColor lightOnSecondaryFixed;
    QColor darkPrimary;
    QColor darkOnPrimary;
    QColor darkSecondary;
    QColor darkOnSecondary;
    QColor darkOnSecondaryFixed;
};

inline constexpr QRgb kDefaultThemeColor = 0xFF2196F3;

// The seven accents keyed by the ARGB value stored in the settings, in their offered order.
const std::vector<std::pair<QRgb, ThemeColorScheme>> &themeColorSchemes();

// The set of an accent; an accent that is not one of the seven gets the blue set.
const ThemeColorScheme &themeColorSchemeFor(QRgb accent);

struct ColorScheme {
    Brightness brightness = Brightness::light;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor onSecondaryFixed;
    QColor surfaceBright;
    QColor surfaceContainer;
    QColor background;
    QColor onBackground;

    bool isDark() const { return brightness == Brightness::dark; }
    // The colour with the given alpha (0..255), for the translucent tints the controls use.
    static QColor withAlpha(QColor color, int alpha);
    // Text on a filled shape: the preferred colour where it reads (4.5:1), else white or black.
    static QColor textOn(const QColor &background, const QColor &preferred);
};

// Text styles in logical pixels, so that sizes match across screens of any resolution.
struct TextTheme {
    QFont headlineMedium;
    QFont titleMedium;
    QFont bodyMedium;
    QFont bodySmall;
    QFont labelLarge;
};

struct ThemeData {
    ColorScheme colors;
    QString fontFamily;
    TextTheme text;
    QColor dialogBackground;
    QColor dividerColor;
    QColor inputLabelColor;
    QColor inputFocusColor;
    QColor badgeBackground;
    QColor badgeForeground;
    QColor scrollThumbColor;
    // The accent as the colour of text (text buttons, links) on the theme's surfaces: the
    // accent itself, deepened (or lightened in the dark theme) until it reads.
    QColor accentText;
    // Secondary texts (hints, captions, muted steps) and error texts, each readable on the
    // theme's surfaces.
    QColor hintText;
    QColor errorText;
};

ThemeData createTheme(QColor accent, Brightness brightness, const QLocale &locale);
QString getFontFamilyForLocale(const QLocale &locale);
TextTheme getTextThemeForLocale(const QLocale &locale);
