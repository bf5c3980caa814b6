#pragma once

#include "gui/widgets/readable_color.h"

#include <QHash>
#include <QImage>
#include <QWidget>

// What a user sees of a control, measured from pixels: the control's area as its window paints
// it (so a transparent control shows what lies under it), the colour most of it has as the
// ground, and the contrast of the pixel that stands out most from it (the core of a letter or an
// icon's stroke).
struct InkMeasure {
    QColor ground;
    QColor ink;
    double contrast = 1.0;
};

// The same, measured on a picture (a screenshot cut to a control).
inline InkMeasure measureInk(const QImage &image) {
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    InkMeasure measure;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            measure.ground = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = readable_color::contrast(QColor::fromRgb(it.key()), measure.ground);
        if (c > measure.contrast) {
            measure.contrast = c;
            measure.ink = QColor::fromRgb(it.key());
        }
    }
    return measure;
}

inline InkMeasure measureInk(QWidget *widget, QRect area = QRect()) {
    QWidget *window = widget->window();
    if (area.isNull())
        area = widget->rect();
    return measureInk(
        window->grab(QRect(widget->mapTo(window, area.topLeft()), area.size())).toImage());
}

inline QByteArray describe(const InkMeasure &m) {
    return QStringLiteral("ink %1 on %2: %3:1")
        .arg(m.ink.name(), m.ground.name())
        .arg(m.contrast, 0, 'f', 2)
        .toUtf8();
}
