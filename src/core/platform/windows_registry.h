#pragma once

#include <QString>

// The Windows registry, where a driver's installation is recorded. This build runs on a system
// without one: every key is missing.
class WindowsRegistry {
public:
    // Whether the key of HKEY_LOCAL_MACHINE can be opened for reading (and is closed again);
    // false with the reason in error otherwise.
    static bool localMachineKeyReadable(const QString &path, QString *error = nullptr);
};
