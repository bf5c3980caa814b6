#pragma once

#include <QGuiApplication>

// The modifier keys as of the event being handled; the application keeps them current, so no
// key handler has to track them.
inline bool isCtrlDown() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
}

inline bool isShiftDown() {
    return QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
}
