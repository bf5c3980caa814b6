/*
 * Stores the shared drop target and emits changed() only when the new target differs from the
 * stored one.
 */
#include "gui/explorer/clipboard/drag_target_notifier.h"

DragTargetNotifier *DragTargetNotifier::instance() {
    static DragTargetNotifier *notifier = new DragTargetNotifier;
    return notifier;
}

void DragTargetNotifier::set(const FileItemPtr &target) {
    if (target == m_target)
        return;
    m_target = target;
    Q_EMIT changed(m_target);
}
