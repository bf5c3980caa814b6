#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

class QAbstractButton;

// The program's line icons are drawn in one colour and recoloured per state, so one SVG serves
// every theme, accent and hover face.
class ThemedIcon {
public:
    // One of the icons bundled with the program, by file name without extension ("close").
    static QIcon icon(const QString &name);

    // The icon at size×size logical pixels, every painted pixel turned into the given colour;
    // an invalid colour keeps the icon's own colours.
    static QPixmap tinted(const QIcon &icon, const QColor &color, int size, qreal devicePixelRatio);

    // Gives an icon-only button the bundled icon in the theme's text colour, and keeps it so
    // across a live light/dark switch (the SVGs are black, unseen on a dark surface).
    static void follow(QAbstractButton *button, const QString &name);
    // The same for an icon of a feature's own (also drawn in black).
    static void follow(QAbstractButton *button, const QIcon &source);
};
