#pragma once

#include "core/db/mount.h"
#include "core/model/connection_info.h"
#include "core/mounts/mount_outcome.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class AppContext;

// What "Unmount all" did: the mount points it unmounted, the stale ones it released, and those
// still mounted afterwards (with why).
struct UnmountAllOutcome {
    bool ok = false;
    QStringList unmounted;
    QStringList released;
    QStringList left;
    QString reason;
    bool nothingMounted() const { return ok && unmounted.isEmpty() && released.isEmpty(); }
};

// Mounts that could not be unmounted before our server stopped, and why; and the saved mounts
// the server had mounted that were unmounted, to be mounted again when it comes back.
struct MountsLeft {
    QStringList mountPoints;
    QString reason;
    QList<qint64> unmountedIds;
};

// Mounting as the screens, the tray and the start-up use it: saved mounts turned into
// mount/mount requests on the selected server, unmounting, and the stored status of the saved
// mounts kept in line with what the server has mounted.
class MountRuntime : public QObject {
    Q_OBJECT
public:
    static MountRuntime *instance();

    // The saved mounts of the selected connection, in stored order, reconciled with the
    // server's active mounts (the changed statuses are written before it completes). When the
    // server does not answer, the stored statuses stay as they are.
    QCoro::Task<QList<Mount>> configuredMounts();

    // Mounts a saved mount. On a server other than Windows the mount point is made absolute,
    // must not hold another mount, must be absent or empty, and is created (and waited for)
    // before the request. On this machine a mount left behind by a server that has gone (a
    // stale mount) is unmounted lazily first. A saved row's status becomes "mounted", or
    // "error" with the reason. A refresh follows every request that was sent. A second call for
    // a mount point whose mount is under way waits for it and shares its outcome.
    QCoro::Task<MountOutcome> mountRemote(Mount mount, AppContext *ctx = nullptr);
    // Unmounts one mount point; an empty one is refused without a request. A stale mount of
    // this machine, which no server knows any more, is unmounted lazily.
    QCoro::Task<MountOutcome> unmountRemote(QString mountPoint, AppContext *ctx = nullptr);
    // As unmountRemote, and writes the saved row's status: "unmounted", or "error" with the
    // reason.
    QCoro::Task<MountOutcome> unmountSaved(Mount mount, AppContext *ctx = nullptr);
    // Unmounts everything the server has mounted and, on this machine, releases the stale
    // mounts at the saved mount points; then looks again at what is left. Success only when
    // nothing is.
    QCoro::Task<UnmountAllOutcome> unmountAllRemotes(AppContext *ctx = nullptr);
    // Before our own server stops: unmounts whatever it has mounted, so no mount point is left
    // without its server, and stores those mounts as "unmounted". A mount that stays (a program
    // holds a file open in it) is stored as "error" with the reason, and returned.
    QCoro::Task<MountsLeft> unmountBeforeServerStops(std::optional<ConnectionInfo> server);
    // Our server ended on its own: its mounts went with it, so the saved mounts it served
    // become "error" with that reason instead of reading "mounted".
    QCoro::Task<void> serverEnded(std::optional<ConnectionInfo> server);
    // Mounts the saved mounts of the selected connection that are marked for automatic
    // mounting, and those of `alsoMount`, one after the other; those already mounted by the
    // server are left as they are. The failures, for the caller to tell.
    QCoro::Task<QList<QPair<Mount, MountOutcome>>>
    mountAutomaticMounts(AppContext *ctx = nullptr, QList<qint64> alsoMount = {});

    // How long after a mount change the refresh is asked for (1 s).
    void setRefreshDelay(std::chrono::milliseconds delay) { m_refreshDelay = delay; }

Q_SIGNALS:
    // The mount under way at this mount point ended, however it ended.
    void mountEnded(const QString &mountPoint);
    // The tray menu and the explorer's local tabs should be built again (a while after a mount
    // change, so the server's view has settled).
    void refreshRequested();
    // A stored status was written.
    void statusesChanged();
    // The mounts changed without the user asking here (the server ended, automatic mounts
    // ran): lists of them should be loaded again.
    void mountsChangedElsewhere();

private:
    explicit MountRuntime(QObject *parent = nullptr);
    void scheduleRefresh();
    QCoro::Task<void> writeStatus(std::optional<qint64> id, QString status,
                                  std::optional<QString> details);
    // nullopt: the folder is ready; an empty text: this very mount is already there; otherwise
    // why the folder cannot be used.
    QCoro::Task<std::optional<QString>> prepareMountPoint(Mount mount, QString mountPoint);
    QCoro::Task<MountOutcome> mountOnce(Mount mount, AppContext *ctx);
    // On this machine: releases a stale mount at the point. nullopt when there was none; an
    // empty text when it was released; otherwise why it could not be.
    QCoro::Task<std::optional<QString>> releaseIfStale(QString mountPoint);

    std::chrono::milliseconds m_refreshDelay{1000};
    // Mount points whose mount is under way, and the outcomes of those that just ended.
    QSet<QString> m_mounting;
    QHash<QString, QPair<qint64, MountOutcome>> m_lastOutcome;
};
