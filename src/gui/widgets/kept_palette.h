#pragma once

#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

// Keeps palette colours on a widget that the application's style sheet would reset whenever it
// polishes the widget (a placeholder drawn as the text colour at half strength, a calendar's
// greyed days): set again after each polish and after each theme change.
class KeptPalette {
public:
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        std::function<QColor()> color;
    };

    static void keep(QWidget *widget, QList<Entry> entries);
};
