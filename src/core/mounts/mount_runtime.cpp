#include "core/mounts/mount_runtime.h"

#include "core/base/app_log.h"
#include "core/l10n/app_localizations.h"
#include "core/mounts/mount_connection_key.h"
#include "core/mounts/mount_folder.h"
#include "core/mounts/mount_reconciler.h"
#include "core/mounts/mount_request.h"
#include "core/mounts/mount_status.h"
#include "core/rc/api.h"
#include "core/server/connection_controller.h"

#include <QPointer>
#include <QTimer>

MountRuntime *MountRuntime::instance() {
    static auto *runtime = new MountRuntime();
    return runtime;
}

MountRuntime::MountRuntime(QObject *parent)
    : QObject(parent) {}

void MountRuntime::scheduleRefresh() {
    QTimer::singleShot(m_refreshDelay, this, [this] { Q_EMIT refreshRequested(); });
}

QCoro::Task<void> MountRuntime::writeStatus(std::optional<qint64> id, QString status,
                                            std::optional<QString> details) {
    if (!id)
        co_return;
    QPointer<MountRuntime> self(this);
    auto write = Mount::updateStatus(*id, status, details);
    co_await std::move(write);
    if (self)
        Q_EMIT statusesChanged();
}

QCoro::Task<QList<Mount>> MountRuntime::configuredMounts() {
    auto activeTask = API::fetchActiveMounts();
    const std::optional<QList<MountPoint>> active = co_await std::move(activeTask);
    auto savedTask = Mount::getAll();
    const QList<Mount> saved = co_await std::move(savedTask);
    const std::optional<ConnectionInfo> selected =
        ConnectionController::instance()->selectedConnection();
    const MountReconciler::Result result =
        MountReconciler::reconcile(saved, active, [&selected](const QString &key) {
            return MountConnectionKey::matches(key, selected);
        });
    QPointer<MountRuntime> self(this);
    for (const auto &[id, status] : result.statusWrites) {
        auto write = Mount::updateStatus(id, status);
        co_await std::move(write);
    }
    if (self && !result.statusWrites.isEmpty())
        Q_EMIT statusesChanged();
    co_return result.mounts;
}

QCoro::Task<std::optional<QString>> MountRuntime::prepareMountPoint(Mount mount,
                                                                    QString mountPoint) {
    const AppLocalizations texts = AppLocalizations::of();
    auto activeTask = API::fetchActiveMounts();
    const std::optional<QList<MountPoint>> active = co_await std::move(activeTask);
    if (active) {
        for (const MountPoint &entry : *active) {
            if (!MountReconciler::sameMountPoint(entry.mountPoint, mountPoint))
                continue;
            // The same mount already there needs nothing more; anything else is in the way.
            if (MountReconciler::isSameMount(mount, entry))
                co_return QString();
            co_return texts.mountPointAlreadyInUse(mountPoint);
        }
    }
    const bool onThisMachine = ConnectionController::instance()->isInternalSelected();
    auto inspectTask = MountFolder::inspect(mountPoint, onThisMachine);
    const MountFolder::State state = co_await std::move(inspectTask);
    switch (state) {
    case MountFolder::State::notEmpty:
        co_return texts.mountFolderExistsAndNotEmpty();
    case MountFolder::State::unknown:
        co_return texts.mountFolderCheckFailed(mountPoint);
    case MountFolder::State::empty:
        co_return std::nullopt;
    case MountFolder::State::absent:
        break;
    }
    auto createTask = MountFolder::create(mountPoint);
    const API::Outcome created = co_await std::move(createTask);
    if (!created.ok)
        co_return texts.failedToCreateMountFolder(mountPoint) + QLatin1Char('\n') + created.error;
    co_return std::nullopt;
}

QCoro::Task<MountOutcome> MountRuntime::mountRemote(Mount mount, AppContext *ctx) {
    QPointer<MountRuntime> self(this);
    const std::optional<qint64> id = mount.id.value();
    MountOutcome outcome;
    QString failure;
    MountRequest request = MountRequest::fromMount(mount, &failure);
    if (!failure.isEmpty()) {
        appLogError(QStringLiteral("Mount refused: ") + failure);
        outcome.reason = failure;
        auto write = writeStatus(id, MountStatus::error, failure);
        co_await std::move(write);
        co_return outcome;
    }
    const bool windowsServer = ConnectionController::instance()->isWindows();
    if (!windowsServer) {
        request.mountPoint = MountFolder::absolute(request.mountPoint);
        auto prepare = prepareMountPoint(mount, request.mountPoint);
        const std::optional<QString> problem = co_await std::move(prepare);
        if (problem && problem->isEmpty()) {
            // Already mounted there by this server: nothing to ask.
            outcome.ok = true;
            auto write = writeStatus(id, MountStatus::mounted, std::nullopt);
            co_await std::move(write);
            if (self)
                scheduleRefresh();
            co_return outcome;
        }
        if (problem) {
            appLogError(
                QStringLiteral("Mount refused at %1: %2").arg(request.mountPoint, *problem));
            outcome.reason = *problem;
            auto write = writeStatus(id, MountStatus::error, *problem);
            co_await std::move(write);
            co_return outcome;
        }
    }
    outcome.requestSent = true;
    auto send = API::mountWithOutcome(request.fs, request.mountPoint, request.mountType,
                                      request.mountOpt, request.vfsOpt, ctx);
    const API::Outcome sent = co_await std::move(send);
    outcome.ok = sent.ok;
    outcome.reason = sent.error;
    auto write = writeStatus(id, sent.ok ? MountStatus::mounted : MountStatus::error,
                             sent.ok ? std::nullopt : std::optional<QString>(sent.error));
    co_await std::move(write);
    if (self)
        scheduleRefresh();
    co_return outcome;
}

QCoro::Task<MountOutcome> MountRuntime::unmountRemote(QString mountPoint, AppContext *ctx) {
    MountOutcome outcome;
    if (mountPoint.isEmpty()) {
        outcome.reason = AppLocalizations::of().invalidMountConfig();
        co_return outcome;
    }
    QPointer<MountRuntime> self(this);
    if (!ConnectionController::instance()->isWindows())
        mountPoint = MountFolder::absolute(mountPoint);
    outcome.requestSent = true;
    auto send = API::unmountWithOutcome(mountPoint, ctx);
    const API::Outcome sent = co_await std::move(send);
    outcome.ok = sent.ok;
    outcome.reason = sent.error;
    if (self)
        scheduleRefresh();
    co_return outcome;
}

QCoro::Task<MountOutcome> MountRuntime::unmountSaved(Mount mount, AppContext *ctx) {
    auto unmount = unmountRemote(mount.mountPoint.valueOr(QString()), ctx);
    const MountOutcome outcome = co_await std::move(unmount);
    if (outcome.requestSent) {
        auto write =
            writeStatus(mount.id.value(), outcome.ok ? MountStatus::unmounted : MountStatus::error,
                        outcome.ok ? std::nullopt : std::optional<QString>(outcome.reason));
        co_await std::move(write);
    }
    co_return outcome;
}

QCoro::Task<bool> MountRuntime::unmountAllRemotes(AppContext *ctx) {
    QPointer<MountRuntime> self(this);
    auto send = API::unmountAllActiveMounts(ctx);
    const bool ok = co_await std::move(send);
    if (self)
        scheduleRefresh();
    co_return ok;
}

QCoro::Task<void> MountRuntime::unmountBeforeServerStops(std::optional<ConnectionInfo> server) {
    if (!server)
        co_return;
    auto activeTask = API::fetchActiveMounts(server);
    const std::optional<QList<MountPoint>> active = co_await std::move(activeTask);
    if (!active || active->isEmpty())
        co_return;
    appLogInfo(QStringLiteral("Unmounting %1 mount(s) before rclone stops").arg(active->size()));
    auto unmount = API::unmountAllActiveMounts(nullptr, server);
    const bool ok = co_await std::move(unmount);
    if (!ok)
        co_return;
    auto savedTask = Mount::getAll();
    const QList<Mount> saved = co_await std::move(savedTask);
    for (const Mount &mount : saved) {
        if (!mount.id.hasValue() || mount.status.valueOr(QString()) != MountStatus::mounted ||
            !MountConnectionKey::matches(mount.rcloneInfo.valueOr(QString()), server))
            continue;
        auto write = Mount::updateStatus(*mount.id.value(), MountStatus::unmounted);
        co_await std::move(write);
    }
}
