/*
 * Measures how well one colour reads on another, and picks or shifts colours until they do.
 * contrast() compares two luminances and ignores alpha, so a translucent colour has to pass
 * through over() first, as on() sees to. deepen() knows nothing of contrast and only steps until
 * the caller's test holds, while textOn() chooses among three fixed candidates.
 */
#include "gui/widgets/readable_color.h"

#include <algorithm>
#include <cmath>

namespace readable_color {

double luminance(const QColor &color) {
    // sRGB values are stored on a curve and must be made linear before they can be weighted and
    // summed.
    const auto channel = [](float c) {
        return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &color, const QColor &background) {
    // The background counts as opaque, its own alpha being ignored: white at alpha 0.5 over black
    // gives a middle grey.
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

QColor deepen(const QColor &color, bool lighten, const std::function<bool(const QColor &)> &reads) {
    QColor result = color.toRgb();
    result.setAlpha(255);
    // Black has no value to raise: start from the darkest grey.
    if (lighten && result.value() == 0)
        result = QColor(1, 1, 1);
    // Steps in value keep the hue and, until white is near, the saturation: the accent stays
    // itself, only deeper or lighter.
    const QColor end = lighten ? QColor(Qt::white) : QColor(Qt::black);
    // The test may be one that no colour passes, so the loop also ends at pure white or black, or
    // after 200 steps.
    for (int step = 0; step < 200 && result != end && !reads(result); ++step)
        result = lighten ? result.lighter(106) : result.darker(106);
    return result;
}

QColor on(const QColor &background, const QColor &wanted, double ratio) {
    // Near a luminance of 0.18 white and black contrast equally with the background, at about 4.6,
    // so the colour moves towards whichever end offers more.
    return deepen(over(wanted, background), luminance(background) <= 0.18,
                  [&](const QColor &color) { return contrast(color, background) >= ratio; });
}

QColor textOn(const QColor &background, const QColor &preferred) {
    if (contrast(preferred, background) >= 4.5)
        return preferred;
    const QColor white(Qt::white);
    const QColor black(Qt::black);
    return contrast(white, background) >= contrast(black, background) ? white : black;
}

} // namespace readable_color
