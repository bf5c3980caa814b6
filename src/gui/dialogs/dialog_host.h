#pragma once

#include <QPointer>
#include <QWidget>

// Where dialogs open when the code that asks for them has no screen of its own: over the main
// page once it exists, else over the active window.
class DialogHost {
public:
    // The main page registers itself when it is built; a destroyed page unregisters by itself.
    static void setMainPage(QWidget *page);
    // Null until the main page exists.
    static QWidget *mainPage();
    // The main page, else the application's active window, else null.
    static QWidget *host();
    // The given context when there is one, else host().
    static QWidget *hostFor(QWidget *context);
};
