/*
 * Shares one record of the clipboard keys through a QObject with a change signal. The setters can
 * only raise flags, so lowering one means resetState().
 */
#pragma once

#include "gui/explorer/clipboard/copy_cut_paste_state.h"

#include <QObject>

// The observable holder of the clipboard-key state; every change replaces the record whole.
class CopyCutPasteStateNotifier : public QObject {
    Q_OBJECT
public:
    static CopyCutPasteStateNotifier *instance();

    CopyCutPasteState state() const { return m_state; }

    void setCopyPressed();
    void setCutPressed();
    void setPastePressed();
    void setCopyWaiting();
    void resetState();

Q_SIGNALS:
    // Emitted after the record is stored, so a directly connected slot finds the new values in
    // state() too.
    void changed(const CopyCutPasteState &state);

private:
    CopyCutPasteStateNotifier() = default;
    void replace(const CopyCutPasteState &state);

    CopyCutPasteState m_state;
};

inline CopyCutPasteStateNotifier *copyCutPasteStateProvider() {
    return CopyCutPasteStateNotifier::instance();
}
