#include "gui/widgets/form_combo_box.h"

#include <QWheelEvent>

FormComboBox::FormComboBox(QWidget *parent)
    : QComboBox(parent) {
    // Not WheelFocus: the wheel passing over it must not make it the focused field.
    setFocusPolicy(Qt::StrongFocus);
}

void FormComboBox::wheelEvent(QWheelEvent *event) {
    if (!hasFocus()) {
        // Ignored, the event goes on to the parents: the scroll area's view scrolls.
        event->ignore();
        return;
    }
    QComboBox::wheelEvent(event);
}
