/*
 * Carries out mounting and unmounting on an rclone server as coroutines and keeps the saved rows'
 * statuses in step. A mount runs from mountRemote(), which lets one attempt at a time through per
 * mount point, to mountOnce(), which builds the request, has prepareMountPoint() ready the folder
 * when the server is not Windows, sends it and stores the outcome. Unmounting a single point looks
 * for a stale mount first and asks the server when there is none. The calls made around a server's
 * end or return work on rows matched by connection key. Signals then tell the screens to load
 * again, the refresh after a delay.
 */
#include "core/mounts/mount_runtime.h"

#include "core/base/app_log.h"
#include "core/base/next_signal.h"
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

#include <algorithm>

MountRuntime *MountRuntime::instance() {
    static auto *runtime = new MountRuntime();
    return runtime;
}

MountRuntime::MountRuntime(QObject *parent)
    : QObject(parent) {}

// Each call starts its own timer, so two changes close together ask for two refreshes. With this
// object as context, a timer still running when it is destroyed does not fire.
void MountRuntime::scheduleRefresh() {
    QTimer::singleShot(m_refreshDelay, this, [this] { Q_EMIT refreshRequested(); });
}

// The arguments are taken by value because the coroutine may go on after the caller's own copies
// are gone. A mount without a row id is skipped without a signal.
QCoro::Task<void> MountRuntime::writeStatus(std::optional<qint64> id, QString status,
                                            std::optional<QString> details) {
    if (!id)
        co_return;
    // The object may be destroyed while the write is awaited; the pointer is then null and no
    // signal is sent from it.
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
    // The writes need nothing of this object and run to the end even if it goes; the signal comes
    // once, after the last of them, and only if there was one.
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
    // Without an answer from the server this check is passed over and the state of the folder
    // decides alone.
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
    MountFolder::State state = co_await std::move(inspectTask);
    if (state == MountFolder::State::stale) {
        // The server does not list it (checked above): its own server is gone. Once released,
        // the folder is what it was before that mount.
        auto release = MountFolder::releaseStale(mountPoint);
        const QString failure = co_await std::move(release);
        if (!failure.isEmpty())
            co_return texts.staleMountNotReleased(mountPoint, failure);
        // Looked at anew because the folder under the released mount may hold files, or be
        // missing.
        auto again = MountFolder::inspect(mountPoint, onThisMachine);
        state = co_await std::move(again);
    }
    // A stale state here is one that outlasted the release, so it ends as a failed check; only an
    // absent folder goes on to be created.
    switch (state) {
    case MountFolder::State::notEmpty:
        co_return texts.mountFolderExistsAndNotEmpty();
    case MountFolder::State::unknown:
    case MountFolder::State::stale:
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
    // The stored text is the key for waiting, before mountOnce() makes the path absolute.
    const QString point = mount.mountPoint.valueOr(QString());
    // The start's automatic mounts and a click in the tray may ask for the same mount at once;
    // a second mount/mount at the point would only fail.
    const qint64 id = mount.id.valueOr(-1);
    // Two things can wake a waiter without freeing it: another mount point's end, or a waiter that
    // ran first and took this point again. Both go round the loop. A waiter for the same row takes
    // the finished outcome; one for another row with the same mount point, say id 7 after id 4,
    // leaves the loop and makes its own attempt.
    while (m_mounting.contains(point)) {
        auto next = nextSignal(this, &MountRuntime::mountEnded);
        const std::optional<QString> ended = co_await std::move(next);
        if (!ended || *ended != point || m_mounting.contains(point))
            continue;
        const auto last = m_lastOutcome.constFind(point);
        if (last != m_lastOutcome.constEnd() && last->first == id)
            co_return last->second;
    }
    // Nothing is awaited between the loop's last test and this line, so no other coroutine on this
    // thread can slip in.
    m_mounting.insert(point);
    auto once = mountOnce(std::move(mount), ctx);
    const MountOutcome outcome = co_await std::move(once);
    // The point must be free and its outcome stored before the signal, because waiters read both
    // as soon as they are woken. The next mount at the point replaces the outcome.
    m_mounting.remove(point);
    m_lastOutcome.insert(point, {id, outcome});
    Q_EMIT mountEnded(point);
    co_return outcome;
}

QCoro::Task<MountOutcome> MountRuntime::mountOnce(Mount mount, AppContext *ctx) {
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
    // The path is made absolute before the folder is checked, so the check, the creation and the
    // request all use the same one. For a Windows server the mount point goes out as stored.
    const bool windowsServer = ConnectionController::instance()->isWindows();
    if (!windowsServer) {
        request.mountPoint = MountFolder::absolute(request.mountPoint);
        auto prepare = prepareMountPoint(mount, request.mountPoint);
        const std::optional<QString> problem = co_await std::move(prepare);
        // The empty text has to be tested first: it is a set value too and would otherwise pass
        // for a problem with no words.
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
    // Success passes no details, so an error text from an earlier attempt is cleared with it.
    auto write = writeStatus(id, sent.ok ? MountStatus::mounted : MountStatus::error,
                             sent.ok ? std::nullopt : std::optional<QString>(sent.error));
    co_await std::move(write);
    if (self)
        scheduleRefresh();
    co_return outcome;
}

// A folder can be judged from here just when the server runs on this machine, so for other servers
// the answer is "none" without a look.
QCoro::Task<std::optional<QString>> MountRuntime::releaseIfStale(QString mountPoint) {
    if (!ConnectionController::instance()->isInternalSelected())
        co_return std::nullopt;
    auto look = MountFolder::inspect(mountPoint, true);
    const MountFolder::State state = co_await std::move(look);
    if (state != MountFolder::State::stale)
        co_return std::nullopt;
    auto release = MountFolder::releaseStale(mountPoint);
    const QString failure = co_await std::move(release);
    co_return failure.isEmpty() ? QString()
                                : AppLocalizations::of().staleMountNotReleased(mountPoint, failure);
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
    // A mount whose server has gone is known to no server: asking one would fail and leave it.
    auto stale = releaseIfStale(mountPoint);
    const std::optional<QString> released = co_await std::move(stale);
    // A set value means there was a stale mount, released or not, and the server is not asked.
    // requestSent is set here too, so that unmountSaved() stores the result.
    if (released) {
        outcome.requestSent = true;
        outcome.ok = released->isEmpty();
        outcome.reason = *released;
        if (self)
            scheduleRefresh();
        co_return outcome;
    }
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

QCoro::Task<UnmountAllOutcome> MountRuntime::unmountAllRemotes(AppContext *ctx) {
    QPointer<MountRuntime> self(this);
    UnmountAllOutcome outcome;
    // Taken once and passed to each request, so a change of selection while waiting does not send
    // the later steps to another server.
    const std::optional<ConnectionInfo> server =
        ConnectionController::instance()->selectedConnection();
    auto before = API::fetchActiveMounts(server);
    const std::optional<QList<MountPoint>> active = co_await std::move(before);
    if (active && !active->isEmpty()) {
        auto send = API::unmountAllActiveMounts(ctx, server);
        const bool sent = co_await std::move(send);
        if (!sent)
            outcome.reason = QStringLiteral("mount/unmountall failed");
    }
    // The saved mount points of this machine that a server left behind: no server unmounts
    // those.
    QStringList saved;
    if (server && server->isInternal) {
        auto savedTask = Mount::getAll();
        const QList<Mount> rows = co_await std::move(savedTask);
        for (const Mount &mount : rows)
            if (MountConnectionKey::matches(mount.rcloneInfo.valueOr(QString()), server) &&
                !mount.mountPoint.valueOr(QString()).isEmpty())
                saved.append(MountFolder::absolute(mount.mountPoint.valueOr(QString())));
        saved.removeDuplicates();
        for (const QString &point : std::as_const(saved)) {
            auto look = MountFolder::inspect(point, true);
            const MountFolder::State state = co_await std::move(look);
            if (state != MountFolder::State::stale)
                continue;
            auto release = MountFolder::releaseStale(point);
            const QString failure = co_await std::move(release);
            if (failure.isEmpty())
                outcome.released.append(point);
            else
                outcome.reason = failure;
        }
    }
    // What is left is the truth, whatever each step answered.
    auto after = API::fetchActiveMounts(server);
    const std::optional<QList<MountPoint>> remaining = co_await std::move(after);
    if (!remaining && outcome.reason.isEmpty())
        outcome.reason = QStringLiteral("mount/listmounts failed");
    QStringList left;
    if (remaining)
        for (const MountPoint &entry : *remaining)
            left.append(entry.mountPoint);
    // Points the server does not list can still be dead folders, so those that are mount points
    // are inspected again and counted as left if stale.
    for (const QString &point : std::as_const(saved)) {
        if (left.contains(point) || !MountFolder::isMountPoint(point))
            continue;
        auto look = MountFolder::inspect(point, true);
        const MountFolder::State state = co_await std::move(look);
        if (state == MountFolder::State::stale)
            left.append(point);
    }
    // What was listed before and is not left now: with /a and /b before and /b after, /a was
    // unmounted and /b is left.
    if (active)
        for (const MountPoint &entry : *active)
            if (!left.contains(entry.mountPoint))
                outcome.unmounted.append(entry.mountPoint);
    outcome.left = left;
    // An empty list proves nothing if the server did not answer, so an answer is needed as well. A
    // step that failed on the way does not count against success when nothing is left.
    outcome.ok = left.isEmpty() && remaining.has_value();
    if (self)
        scheduleRefresh();
    co_return outcome;
}

// Works on the server handed in, not on the selection, and emits no signal. If the list cannot be
// had or is empty, it returns before any row is changed.
QCoro::Task<MountsLeft>
MountRuntime::unmountBeforeServerStops(std::optional<ConnectionInfo> server) {
    MountsLeft left;
    if (!server)
        co_return left;
    auto activeTask = API::fetchActiveMounts(server);
    const std::optional<QList<MountPoint>> active = co_await std::move(activeTask);
    if (!active || active->isEmpty())
        co_return left;
    appLogInfo(QStringLiteral("Unmounting %1 mount(s) before rclone stops").arg(active->size()));
    API::RequestOptions options;
    options.connection = server;
    auto unmount =
        API::post(QStringLiteral("mount/unmountall"), nlohmann::ordered_json::object(), options);
    const API::Reply reply = co_await std::move(unmount);
    if (!reply.isOk()) {
        left.reason = API::failureText(reply);
        // Which ones stayed: rclone may have unmounted some before it met the one in use.
        auto again = API::fetchActiveMounts(server);
        // If the server does not answer this either, all that were mounted before are taken to
        // have stayed.
        const std::optional<QList<MountPoint>> remaining = co_await std::move(again);
        for (const MountPoint &entry : remaining.value_or(*active))
            left.mountPoints.append(entry.mountPoint);
        appLogError(QStringLiteral("Before rclone stopped, %1 could not be unmounted: %2")
                        .arg(left.mountPoints.join(QStringLiteral(", ")), left.reason));
    }
    auto savedTask = Mount::getAll();
    const QList<Mount> saved = co_await std::move(savedTask);
    for (const Mount &mount : saved) {
        if (!mount.id.hasValue() ||
            !MountConnectionKey::matches(mount.rcloneInfo.valueOr(QString()), server))
            continue;
        const QString point = mount.mountPoint.valueOr(QString());
        // Mounted by this server: what it mounts again when it comes back (one left dead here
        // is released first then).
        const bool wasActive =
            std::any_of(active->cbegin(), active->cend(), [&](const MountPoint &entry) {
                return MountReconciler::sameMountPoint(entry.mountPoint, point);
            });
        // Added before the test for those that stayed, so such a row has its id in unmountedIds as
        // well as its point in mountPoints. With /a and /b active and /b in use, both ids are
        // listed, /a becomes "unmounted" and /b "error".
        if (wasActive)
            left.unmountedIds.append(*mount.id.value());
        const bool stayed = std::any_of(
            left.mountPoints.cbegin(), left.mountPoints.cend(),
            [&](const QString &entry) { return MountReconciler::sameMountPoint(entry, point); });
        if (stayed) {
            // Without its server the folder is dead until it is mounted again: "unmounted"
            // would not be true, "mounted" even less.
            auto write = Mount::updateStatus(
                *mount.id.value(), MountStatus::error,
                QStringLiteral("Could not be unmounted before rclone stopped: ") + left.reason);
            co_await std::move(write);
            continue;
        }
        // A row with another status, such as an earlier error, keeps it.
        if (mount.status.valueOr(QString()) != MountStatus::mounted)
            continue;
        auto write = Mount::updateStatus(*mount.id.value(), MountStatus::unmounted);
        co_await std::move(write);
    }
    co_return left;
}

// The server is not asked, since it is gone; the stored status tells which mounts it had. Rows
// that do not read "mounted" keep their status and their error text.
QCoro::Task<void> MountRuntime::serverEnded(std::optional<ConnectionInfo> server) {
    QPointer<MountRuntime> self(this);
    auto savedTask = Mount::getAll();
    const QList<Mount> saved = co_await std::move(savedTask);
    bool changed = false;
    for (const Mount &mount : saved) {
        if (!mount.id.hasValue() || mount.status.valueOr(QString()) != MountStatus::mounted ||
            !MountConnectionKey::matches(mount.rcloneInfo.valueOr(QString()), server))
            continue;
        auto write = Mount::updateStatus(*mount.id.value(), MountStatus::error,
                                         QStringLiteral("The rclone that served it stopped"));
        co_await std::move(write);
        changed = true;
    }
    if (!self || !changed)
        co_return;
    Q_EMIT statusesChanged();
    Q_EMIT mountsChangedElsewhere();
    scheduleRefresh();
}

QCoro::Task<QList<QPair<Mount, MountOutcome>>>
MountRuntime::mountAutomaticMounts(AppContext *ctx, QList<qint64> alsoMount) {
    QPointer<MountRuntime> self(this);
    QList<QPair<Mount, MountOutcome>> failures;
    auto savedTask = Mount::getAll();
    const QList<Mount> saved = co_await std::move(savedTask);
    bool tried = false;
    for (const Mount &mount : saved) {
        const bool asked = mount.id.hasValue() && alsoMount.contains(*mount.id.value());
        // The connection is tested anew at each row, so if another one is selected during the
        // loop, the rows left are passed over.
        if ((mount.autoMount.valueOr(0) != 1 && !asked) ||
            !MountConnectionKey::matchesSelected(mount.rcloneInfo.valueOr(QString())))
            continue;
        // Earlier mounts were awaited, so this object may be gone, and mountRemote() needs it.
        if (!self)
            co_return failures;
        tried = true;
        // One mount ends before the next starts, and a failure is noted without stopping the rest.
        auto task = mountRemote(mount, ctx);
        const MountOutcome outcome = co_await std::move(task);
        if (!outcome.ok)
            failures.append({mount, outcome});
    }
    // Sent even if each attempt failed, because a failure changes stored statuses too.
    if (self && tried)
        Q_EMIT mountsChangedElsewhere();
    co_return failures;
}
