#pragma once

#include "core/db/mount.h"
#include "core/model/connection_info.h"
#include "core/mounts/mount_outcome.h"

#include <QList>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class AppContext;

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
    // before the request. A saved row's status becomes "mounted", or "error" with the reason.
    // A refresh follows every request that was sent.
    QCoro::Task<MountOutcome> mountRemote(Mount mount, AppContext *ctx = nullptr);
    // Unmounts one mount point; an empty one is refused without a request.
    QCoro::Task<MountOutcome> unmountRemote(QString mountPoint, AppContext *ctx = nullptr);
    // As unmountRemote, and writes the saved row's status: "unmounted", or "error" with the
    // reason.
    QCoro::Task<MountOutcome> unmountSaved(Mount mount, AppContext *ctx = nullptr);
    QCoro::Task<bool> unmountAllRemotes(AppContext *ctx = nullptr);
    // Before our own server stops: unmounts whatever it has mounted, so no mount point is left
    // without its server, and stores those mounts as "unmounted".
    QCoro::Task<void> unmountBeforeServerStops(std::optional<ConnectionInfo> server);

    // How long after a mount change the refresh is asked for (1 s).
    void setRefreshDelay(std::chrono::milliseconds delay) { m_refreshDelay = delay; }

Q_SIGNALS:
    // The tray menu and the explorer's local tabs should be built again (a while after a mount
    // change, so the server's view has settled).
    void refreshRequested();
    // A stored status was written.
    void statusesChanged();

private:
    explicit MountRuntime(QObject *parent = nullptr);
    void scheduleRefresh();
    QCoro::Task<void> writeStatus(std::optional<qint64> id, QString status,
                                  std::optional<QString> details);
    // nullopt: the folder is ready; an empty text: this very mount is already there; otherwise
    // why the folder cannot be used.
    QCoro::Task<std::optional<QString>> prepareMountPoint(Mount mount, QString mountPoint);

    std::chrono::milliseconds m_refreshDelay{1000};
};
