#include "core/mounts/mount_controller.h"

#include "core/rc/api.h"

#include <QPointer>

MountController *MountController::instance() {
    static auto *controller = new MountController();
    return controller;
}

MountController::MountController(QObject *parent)
    : QObject(parent) {}

QCoro::Task<void> MountController::init() {
    QPointer<MountController> self(this);
    auto task = API::fetchMountOptions();
    const API::Json options = co_await std::move(task);
    if (!self || options.empty())
        co_return;
    m_options = options;
    Q_EMIT changed();
}
