#pragma once

#include "gui/widgets/theme.h"

#include <QColor>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPalette>

#include <algorithm>
#include <cmath>

// Colours that must stay legible on what is painted behind them (status texts, small print):
// the wanted hue, moved towards black or white until it reaches the contrast asked for.
namespace readable_color {

inline double luminance(const QColor &color) {
    const auto channel = [](float c) {
        return c <= 0.04045f ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = color.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) +
           0.0722 * channel(rgb.blueF());
}

inline double contrast(const QColor &a, const QColor &b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour as painted over the background (a translucent colour is blended first).
inline QColor over(const QColor &color, const QColor &background) {
    const float a = color.alphaF();
    return QColor::fromRgbF(color.redF() * a + background.redF() * (1 - a),
                            color.greenF() * a + background.greenF() * (1 - a),
                            color.blueF() * a + background.blueF() * (1 - a));
}

// The colour, opaque, deepened on a light background or lightened on a dark one in small steps
// until it reaches `ratio` against it (4.5:1 for text).
inline QColor on(const QColor &background, const QColor &wanted, double ratio = 4.6) {
    const QColor target = luminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    const QColor start = over(wanted, background);
    QColor color = start;
    for (int step = 1; step <= 20 && contrast(color, background) < ratio; ++step) {
        const float t = step / 20.0f;
        color = QColor::fromRgbF(start.redF() + (target.redF() - start.redF()) * t,
                                 start.greenF() + (target.greenF() - start.greenF()) * t,
                                 start.blueF() + (target.blueF() - start.blueF()) * t);
    }
    return color;
}

// Placeholders of the fields under `root` ("Search Provider", "Path"): the style sheet draws them
// at half the text's strength, under 4.5:1 on the fields of either theme; they are read, so
// they get the least muted grey that reads. The style sheet sets the palette again whenever it
// polishes a field, so the colour is put back each time the field is shown or restyled.
class PlaceholderKeeper : public QObject {
public:
    using QObject::QObject;

    static void apply(QLineEdit *edit) {
        const ColorScheme &c = Theme::instance()->colors();
        const QColor field = c.isDark() ? QColor(0x2C, 0x2C, 0x2C) : QColor(Qt::white);
        const QColor placeholder = on(field, ColorScheme::withAlpha(c.onSurface, 128));
        QPalette p = edit->palette();
        if (p.color(QPalette::PlaceholderText) == placeholder)
            return;
        p.setColor(QPalette::PlaceholderText, placeholder);
        edit->setPalette(p);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::Polish)
            if (auto *edit = qobject_cast<QLineEdit *>(watched))
                QMetaObject::invokeMethod(
                    edit, [edit] { apply(edit); }, Qt::QueuedConnection);
        return false;
    }
};

inline void keepPlaceholdersReadable(QWidget *root) {
    QList<QLineEdit *> edits = root->findChildren<QLineEdit *>();
    if (auto *self = qobject_cast<QLineEdit *>(root))
        edits.prepend(self);
    auto *keeper = new PlaceholderKeeper(root);
    for (QLineEdit *edit : std::as_const(edits)) {
        edit->installEventFilter(keeper);
        PlaceholderKeeper::apply(edit);
    }
    QObject::connect(Theme::instance(), &Theme::changed, keeper, [root] {
        QList<QLineEdit *> edits = root->findChildren<QLineEdit *>();
        if (auto *self = qobject_cast<QLineEdit *>(root))
            edits.prepend(self);
        for (QLineEdit *edit : std::as_const(edits))
            PlaceholderKeeper::apply(edit);
    });
}

} // namespace readable_color
