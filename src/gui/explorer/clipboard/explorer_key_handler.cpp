/*
 * Watches key presses across the whole application and turns the clipboard shortcuts into the
 * pressed state of one shared notifier, without ever consuming a key. An event enters at
 * eventFilter, which drops duplicates and auto-repeats, and goes on to handleKey, which receives
 * the focus and the receiver already reduced to two flags and so needs no real widgets.
 * keysBelongTo is the separate question of which view that pressed state is meant for.
 */
#include "gui/explorer/clipboard/explorer_key_handler.h"

#include "core/files/cut_copy_paste.h"
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"
#include "gui/explorer/explorer_tree_view.h"
#include "gui/explorer/file_list/explorer_list_view.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// A read-only text view still counts when its text can be selected by keyboard, because Ctrl+C
// there means the selected text. A combo box counts only while editable, and no focus widget at
// all gives false.
bool isTextField(const QWidget *widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly() || text->textInteractionFlags() & Qt::TextSelectableByKeyboard;
    if (auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly() || plain->textInteractionFlags() & Qt::TextSelectableByKeyboard;
    if (auto *combo = qobject_cast<const QComboBox *>(widget))
        return combo->isEditable();
    return false;
}

} // namespace

void ExplorerKeyHandler::install() {
    static ExplorerKeyHandler *handler = nullptr;
    // Called before the application object exists, this leaves `handler` null, so a later call can
    // still install it.
    if (handler || !qApp)
        return;
    handler = new ExplorerKeyHandler(qApp);
    qApp->installEventFilter(handler);
}

bool ExplorerKeyHandler::isInExplorerList(const QObject *receiver) {
    // Up to the window only: a menu or a dialog opened over a list is a window of its own.
    for (auto *widget = qobject_cast<const QWidget *>(receiver); widget;
         widget = widget->isWindow() ? nullptr : widget->parentWidget()) {
        if (qobject_cast<const ExplorerListView *>(widget) ||
            qobject_cast<const ExplorerTreeView *>(widget))
            return true;
    }
    return false;
}

bool ExplorerKeyHandler::keysBelongTo(const QWidget *view) {
    if (!view || !view->isVisible())
        return false;
    // Descendants count because the widget found is often a child of the view, such as its
    // viewport.
    const auto holds = [view](const QWidget *widget) {
        return widget && (widget == view || view->isAncestorOf(widget));
    };
    // The window stacking decides: a dialog or menu over the view is what is under the pointer.
    const QWidget *under = QApplication::widgetAt(QCursor::pos());
    // A list under the pointer decides alone, even against the focus: with the pointer over list
    // B, list A gets false although it holds the focus.
    if (under && isInExplorerList(under))
        return holds(under);
    return holds(QApplication::focusWidget());
}

void ExplorerKeyHandler::handleKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                   bool textFieldFocused, bool inExplorerList) {
    if (type != QEvent::KeyPress)
        return;
    CopyCutPasteStateNotifier *keys = copyCutPasteStateProvider();
    const bool command = modifiers.testFlag(Qt::ControlModifier);
    if (command && (key == Qt::Key_C || key == Qt::Key_X || key == Qt::Key_V)) {
        if (textFieldFocused)
            return;
        // Cleared first, so Ctrl+V pressed after Ctrl+C starts from a fresh state instead of
        // adding to the old one.
        keys->resetState();
        if (key == Qt::Key_C)
            keys->setCopyPressed();
        else if (key == Qt::Key_X)
            keys->setCutPressed();
        else
            keys->setPastePressed();
        return;
    }
    // Escape that closes a menu or a dialog, or leaves a field, is not about the clipboard.
    if (key == Qt::Key_Escape && inExplorerList) {
        CutCopyPaste::instance()->clearItems();
        keys->resetState();
    }
}

bool ExplorerKeyHandler::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress)
        return false;
    // An application filter also sees the key on its way through the window object; only the
    // delivery to a widget is acted on.
    if (!watched->isWidgetType())
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // A key event travels up the parents; act on it once.
    if (event == m_lastEvent && type == m_lastType && keyEvent->key() == m_lastKey &&
        keyEvent->timestamp() == m_lastTimestamp)
        return false;
    // The pointer is only compared, never dereferenced. A later event may reuse the same address,
    // which is why key and timestamp are compared as well.
    m_lastEvent = event;
    m_lastKey = keyEvent->key();
    m_lastType = type;
    m_lastTimestamp = keyEvent->timestamp();
    if (keyEvent->isAutoRepeat())
        return false;
    handleKey(type, keyEvent->key(), keyEvent->modifiers(),
              isTextField(QApplication::focusWidget()), isInExplorerList(watched));
    return false;
}
