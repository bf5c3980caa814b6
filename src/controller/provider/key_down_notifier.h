#pragma once

#include <QObject>

// The state of one modifier key, written only by the main window's key handler.
class KeyDownNotifier : public QObject {
    Q_OBJECT
public:
    bool isDown() const { return m_down; }
    void set(bool down);

Q_SIGNALS:
    void changed(bool down);

private:
    bool m_down = false;
};

KeyDownNotifier *ctrlKeyDownProvider();
KeyDownNotifier *shiftKeyDownProvider();
// Nothing sets it on this platform; it stays false.
KeyDownNotifier *cmdKeyDownProvider();

// The same Ctrl and Shift states for code that reads them once (drops, clicks) without watching.
extern bool ctrlKeyIsDown;
extern bool shiftKeyIsDown;
