/*
 * Holds one modifier key's state per notifier and signals only real changes; each accessor creates
 * its notifier on first use and never deletes it.
 */
#include "controller/provider/key_down_notifier.h"

bool ctrlKeyIsDown = false;
bool shiftKeyIsDown = false;

void KeyDownNotifier::set(bool down) {
    if (down == m_down)
        return;
    // Set first, so a slot calling isDown() gets the new state.
    m_down = down;
    Q_EMIT changed(down);
}

KeyDownNotifier *ctrlKeyDownProvider() {
    static KeyDownNotifier *notifier = new KeyDownNotifier;
    return notifier;
}

KeyDownNotifier *shiftKeyDownProvider() {
    static KeyDownNotifier *notifier = new KeyDownNotifier;
    return notifier;
}

KeyDownNotifier *cmdKeyDownProvider() {
    static KeyDownNotifier *notifier = new KeyDownNotifier;
    return notifier;
}
