#pragma once

#include "core/model/file_item.h"
#include "core/model/remote_item.h"
#include "gui/explorer/clipboard/explorer_key_handler.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QEvent>
#include <QTest>
#include <QWidget>

#include <memory>

namespace nimbara::test {

// The top folder of an alias remote, as the explorer views take it.
inline FileItemPtr rootOf(const QString &remote) {
    FileItemPtr item = FileItem::make(true, QString(), QString(), remote, QString(), -1);
    item->Remote = remote;
    item->remoteItem = std::make_shared<RemoteItem>(remote, QStringLiteral("alias"));
    return item;
}

// Puts the pointer over the widget (or takes it away, to where no widget is) and sends the
// enter or leave event a real move would. The clipboard keys go by where the pointer is.
inline void pointerInto(QWidget *widget, bool inside) {
    if (inside) {
        QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
        QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), widget->mapToGlobal(QPointF(10, 10)));
        QApplication::sendEvent(widget, &enter);
    } else {
        QCursor::setPos(-10000, -10000);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(widget, &leave);
    }
}

// Ctrl+key, pressed and released.
inline void pressKeys(int key) {
    ExplorerKeyHandler::handleKey(QEvent::KeyPress, key, Qt::ControlModifier, false);
    QTest::qWait(20); // the views act after the frame in which the state changed
}

} // namespace nimbara::test
