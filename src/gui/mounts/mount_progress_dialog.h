#pragma once

#include "core/db/mount.h"
#include "core/mounts/mount_outcome.h"

#include <QWidget>

#include <QCoro/QCoroTask>

// A spinner over the window while one mount is under way; the user cannot close it, it closes
// itself when the server has answered.
class MountProgressDialog : public QWidget {
    Q_OBJECT
public:
    explicit MountProgressDialog(QWidget *parent = nullptr);

    // Mounts through the mount runtime with the spinner over context's window (none when there
    // is no window to show it on).
    static QCoro::Task<MountOutcome> mount(QWidget *context, Mount mount);

protected:
    void paintEvent(QPaintEvent *event) override;
};
