#pragma once

#include "core/model/file_item.h"

#include <QObject>

// The folder under a dragged set of entries that would accept them, shared by every explorer
// view; null when the pointer is over no accepting folder.
class DragTargetNotifier : public QObject {
    Q_OBJECT
public:
    static DragTargetNotifier *instance();

    FileItemPtr target() const { return m_target; }
    void set(const FileItemPtr &target);

Q_SIGNALS:
    void changed(const FileItemPtr &target);

private:
    DragTargetNotifier() = default;
    FileItemPtr m_target;
};

inline DragTargetNotifier *dragTargetProvider() {
    return DragTargetNotifier::instance();
}
