/*
 * Holds the mount defaults of the selected server and announces each replacement through changed.
 * init wraps fetchMountOptions and turns its exceptions into a log entry, while a direct caller of
 * fetchMountOptions has to handle them.
 */
#include "core/mounts/mount_controller.h"

#include "core/base/app_log.h"
#include "core/base/json_fields.h"
#include "core/rc/api.h"

#include <QPointer>

#include <exception>

MountController *MountController::instance() {
    // Created on first use and never deleted, so it has no destruction order to respect at exit.
    static auto *controller = new MountController();
    return controller;
}

MountController::MountController(QObject *parent)
    : QObject(parent) {}

MountOptions MountController::copyOfDefaults() const {
    return m_defaults ? m_defaults->copy() : MountOptions();
}

void MountController::setDefaults(std::optional<MountOptions> defaults) {
    m_defaults = std::move(defaults);
    Q_EMIT changed();
}

QCoro::Task<void> MountController::init() {
    QString failure;
    try {
        auto fetch = fetchMountOptions();
        co_await std::move(fetch);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty())
        appLogError(QStringLiteral("Failed to read the server's mount options: ") + failure);
}

QCoro::Task<void> MountController::fetchMountOptions() {
    // The controller may be destroyed while the request is awaited; the guarded pointer then reads
    // null and no member is touched afterwards.
    QPointer<MountController> self(this);
    auto task = API::fetchMountOptions();
    const API::Json answer = co_await std::move(task);
    if (!self || answer.empty())
        co_return;
    // Throws before anything is replaced.
    MountOptions options = MountOptions::fromJson(answer);
    m_defaults = std::move(options);
    Q_EMIT changed();
}
