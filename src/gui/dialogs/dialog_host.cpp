/*
 * Keeps one weak, process-wide pointer to the main page and resolves where a dialog opens: the
 * given widget, else that page, else the active window.
 */
#include "gui/dialogs/dialog_host.h"

#include <QApplication>

namespace {
QPointer<QWidget> &mainPagePointer() {
    static QPointer<QWidget> page;
    return page;
}
} // namespace

void DialogHost::setMainPage(QWidget *page) {
    mainPagePointer() = page;
}

QWidget *DialogHost::mainPage() {
    return mainPagePointer().data();
}

QWidget *DialogHost::host() {
    if (QWidget *page = mainPage())
        return page;
    return QApplication::activeWindow();
}

QWidget *DialogHost::hostFor(QWidget *context) {
    return context ? context : host();
}
