#pragma once

#include <QEvent>
#include <QObject>

// The main window's key handler for the explorer: turns Ctrl+C, Ctrl+X and Ctrl+V into the
// clipboard-key state for the view under the pointer, and empties the clipboard on Escape pressed
// in an explorer list or folder tree. Keys go on to their widgets; while a text field has the
// focus the clipboard keys belong to the text.
class ExplorerKeyHandler : public QObject {
    Q_OBJECT
public:
    // Installs the one handler on the application (start-up does); later calls do nothing.
    static void install();

    // Applies one key event (what the filter does; tests call it directly).
    static void handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                          bool textFieldFocused, bool inExplorerList = false);
    // Whether a key sent to this widget is pressed in a file list or folder tree of the explorer.
    static bool isInExplorerList(const QObject *receiver);
    // Whether the clipboard keys pressed now belong to this list or tree: it is under the
    // pointer as the pointer is now (not as enter and leave events last told, which a menu or a
    // dialog leaves stale), or, with no list or tree under the pointer, it holds the focus.
    static bool keysBelongTo(const QWidget *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
    const QEvent *m_lastEvent = nullptr;
    QEvent::Type m_lastType = QEvent::None;
    int m_lastKey = 0;
    quint64 m_lastTimestamp = 0;
};
