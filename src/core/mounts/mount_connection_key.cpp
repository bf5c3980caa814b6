/*
 * Builds the text that ties a saved mount to a server connection and compares stored texts with a
 * connection. An exact match is tried first; the looser loopback match applies just to an internal
 * connection.
 */
#include "core/mounts/mount_connection_key.h"

#include "core/server/connection_controller.h"

#include <QRegularExpression>

QString MountConnectionKey::of(const std::optional<ConnectionInfo> &connection) {
    if (!connection)
        return QStringLiteral("N/A");
    return connection->remoteAddress + QStringLiteral("_(") + connection->os() + QLatin1Char(')');
}

QString MountConnectionKey::selected() {
    return of(ConnectionController::instance()->selectedConnection());
}

bool MountConnectionKey::matches(const QString &storedKey,
                                 const std::optional<ConnectionInfo> &connection) {
    if (storedKey == of(connection))
        return true;
    if (!connection || !connection->isInternal)
        return false;
    static const QRegularExpression internalKey(
        QStringLiteral("^http://127\\.0\\.0\\.1:\\d+_\\((.*)\\)$"));
    const QRegularExpressionMatch match = internalKey.match(storedKey);
    return match.hasMatch() && match.captured(1) == connection->os();
}

bool MountConnectionKey::matchesSelected(const QString &storedKey) {
    return matches(storedKey, ConnectionController::instance()->selectedConnection());
}
