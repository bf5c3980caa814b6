#pragma once

#include <QColor>

#include <functional>

// Colours that must stay legible on what is painted behind them. The one contrast measure and the
// one way of moving a colour until it reads, for the theme's own text colours and for the
// controls that paint on colours of their own (status texts, small print, text on the accent).
namespace readable_color {

double luminance(const QColor &color);

// The contrast ratio of two opaque colours, 1 (same) to 21 (black on white); text reads at 4.5.
double contrast(const QColor &a, const QColor &b);

// The colour as painted over the background (a translucent colour is blended first).
QColor over(const QColor &color, const QColor &background);

// The colour, opaque, moved towards white (`lighten`) or black in small steps until `reads`
// holds (or it is next to white or black).
QColor deepen(const QColor &color, bool lighten, const std::function<bool(const QColor &)> &reads);

// The colour as painted on the background, deepened on a light background or lightened on a dark
// one until it reaches `ratio` against it (4.5:1 for text).
QColor on(const QColor &background, const QColor &wanted, double ratio = 4.6);

// Text on a filled shape: the preferred colour where it reads (4.5:1), else white or black,
// whichever reads better. Light accents (orange, yellow, the lighter blue) need dark text.
QColor textOn(const QColor &background, const QColor &preferred);

} // namespace readable_color
