#pragma once

#include <QString>

// A text shown on a check box, push button or menu entry exactly as written: Qt reads a single
// "&" there as the mark of a keyboard shortcut, hides it and underlines the next letter ("Drag &
// Drop" would read "Drag _Drop"). Texts from the message table and entry or remote names go
// through this before they become such a label.
inline QString literalLabel(QString text) {
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}
