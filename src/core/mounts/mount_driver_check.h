#pragma once

#include <QString>

// Whether the machine has the file-system driver that rclone's mounts need: FUSE 3 on Linux,
// macFUSE or FUSE-T on macOS, WinFsp on Windows. Only meaningful for the embedded server,
// whose machine is this one.
class MountDriverCheck {
public:
    // os: "linux", "macos" or "windows"; any other is not installed. root prefixes every path
    // looked at (tests).
    static bool isInstalled(const QString &os, const QString &root = QString());
};
