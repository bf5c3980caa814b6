#include "gui/shell/main_page_key_handler.h"

#include "gui/shell/main_page.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

void MainPageKeyHandler::install() {
    static MainPageKeyHandler *handler = nullptr;
    if (handler || !qApp)
        return;
    handler = new MainPageKeyHandler(qApp);
    qApp->installEventFilter(handler);
}

bool MainPageKeyHandler::isCloseKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat) {
    return !autoRepeat && key == Qt::Key_W && modifiers.testFlag(Qt::ControlModifier) &&
           !modifiers.testFlag(Qt::AltModifier) && !modifiers.testFlag(Qt::MetaModifier);
}

bool MainPageKeyHandler::eventFilter(QObject *watched, QEvent *event) {
    // A key reaches its window first, then travels through the widgets: the window sees each
    // key exactly once.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!isCloseKey(key->key(), key->modifiers(), key->isAutoRepeat()))
        return false;
    MainPage *page = MainPage::instance();
    if (!page || page->window()->windowHandle() != watched)
        return false;
    QPointer<MainPage> guard(page);
    // After this key's delivery, as a microtask would.
    QTimer::singleShot(0, page, [guard] {
        if (guard)
            guard->closeWindowByKey();
    });
    return false;
}
