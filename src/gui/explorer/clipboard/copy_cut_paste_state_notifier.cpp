/*
 * Holds the clipboard-key record: each setter copies the current record with one flag raised, and
 * replace() stores it and emits changed(). Flags add up until resetState() lowers all four
 * together.
 */
#include "gui/explorer/clipboard/copy_cut_paste_state_notifier.h"

CopyCutPasteStateNotifier *CopyCutPasteStateNotifier::instance() {
    static CopyCutPasteStateNotifier *notifier = new CopyCutPasteStateNotifier;
    return notifier;
}

void CopyCutPasteStateNotifier::setCopyPressed() {
    replace(m_state.copyWith(true));
}

void CopyCutPasteStateNotifier::setCutPressed() {
    replace(m_state.copyWith({}, true));
}

void CopyCutPasteStateNotifier::setPastePressed() {
    replace(m_state.copyWith({}, {}, true));
}

void CopyCutPasteStateNotifier::setCopyWaiting() {
    replace(m_state.copyWith({}, {}, {}, true));
}

void CopyCutPasteStateNotifier::resetState() {
    replace(CopyCutPasteState());
}

void CopyCutPasteStateNotifier::replace(const CopyCutPasteState &state) {
    // Raising a flag that is already up gives an equal record, so listeners hear nothing.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT changed(m_state);
}
