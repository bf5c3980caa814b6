#pragma once

#include <QObject>

// The main page's window-wide key handler, in every window: Ctrl+W runs the page's close flow
// (the main window hides to the tray, a secondary window closes). It only watches: every key
// still reaches the focused control. The explorer's clipboard keys have a handler of their own.
class MainPageKeyHandler : public QObject {
    Q_OBJECT
public:
    // Installs the one handler on the application; later calls do nothing.
    static void install();

    // Whether a key press is the close key (Ctrl+W, not a repeat).
    static bool isCloseKey(int key, Qt::KeyboardModifiers modifiers, bool autoRepeat);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
