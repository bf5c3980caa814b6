#pragma once

#include <QString>

// The stored states of a saved mount (column `status` of table `mounts`).
namespace MountStatus {
inline const QString configured = QStringLiteral("configured");
inline const QString mounted = QStringLiteral("mounted");
inline const QString unmounted = QStringLiteral("unmounted");
inline const QString error = QStringLiteral("error");
} // namespace MountStatus
