#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

// Keeps palette colours on a widget that the application's style sheet would reset whenever it
// polishes the widget (a calendar's greyed days and month bar): set again after each polish and
// after each theme change. Placeholders need none of this: the theme keeps every field's.
class KeptPalette {
public:
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        std::function<QColor()> color;
    };

    static void keep(QWidget *widget, QList<Entry> entries);
};
