/*
 * Reports each key as unreadable and names it in the optional error.
 */
#include "core/platform/windows_registry.h"

bool WindowsRegistry::localMachineKeyReadable(const QString &path, QString *error) {
    if (error)
        *error = QStringLiteral("no registry on this system (HKEY_LOCAL_MACHINE\\%1)").arg(path);
    return false;
}
