/*
 * Writes a mounted share out as text and hashes it.
 */
#include "core/mounts/smb_mount.h"

#include <QHashFunctions>

QString SmbMount::toString() const {
    return QStringLiteral("SmbMount(remote: ") + remote + QStringLiteral(", local: ") + local +
           QStringLiteral(", mountedBy: ") + mountedBy + QStringLiteral(", options: [") +
           options.join(QStringLiteral(", ")) + QStringLiteral("])");
}

// Leaves out the options because operator== does: equal mounts must have equal hashes.
size_t qHash(const SmbMount &mount, size_t seed) {
    return qHashMulti(seed, mount.remote, mount.local, mount.mountedBy);
}
