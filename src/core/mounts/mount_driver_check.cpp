/*
 * Looks for the mount driver of the given operating system: by files under root on Linux and
 * macOS, by a registry key on Windows. Nothing is loaded or run, so a positive answer means the
 * driver is present, not that a mount will succeed.
 */
#include "core/mounts/mount_driver_check.h"

#include "core/base/app_log.h"
#include "core/platform/windows_registry.h"

#include <QDir>
#include <QFileInfo>

namespace {

bool fuseInstalled(const QString &root) {
    // The kernel device and the helper that mounts for an unprivileged process; looked for
    // where Debian installs them, never through PATH.
    if (!QFileInfo::exists(root + QStringLiteral("/dev/fuse")))
        return false;
    // One helper of either generation is enough, but it must be executable by this process; a file
    // that merely exists does not count.
    for (const char *helper :
         {"/usr/bin/fusermount3", "/bin/fusermount3", "/usr/bin/fusermount", "/bin/fusermount"})
        if (QFileInfo(root + QString::fromLatin1(helper)).isExecutable())
            return true;
    return false;
}

bool macFuseInstalled(const QString &root) {
    const QDir lib(root + QStringLiteral("/usr/local/lib"));
    if (!lib.exists()) {
        appLogDebug(QStringLiteral("Error checking macfuse installation: ") +
                    QStringLiteral("cannot list /usr/local/lib"));
        return false;
    }
    for (const QString &name : lib.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        // Matching both parts of the name accepts versioned libraries too, such as
        // "libosxfuse.2.dylib".
        if (name.contains(QLatin1String("libosxfuse")) && name.endsWith(QLatin1String(".dylib")))
            return true;
    }
    // Reached when no macFUSE library was found; FUSE-T is recognised by its folder instead.
    return QFileInfo(root + QStringLiteral("/Library/Application Support/fuse-t")).isDir();
}

} // namespace

bool MountDriverCheck::isInstalled(const QString &os, const QString &root) {
    if (os == QLatin1String("linux"))
        return fuseInstalled(root);
    if (os == QLatin1String("macos"))
        return macFuseInstalled(root);
    if (os == QLatin1String("windows")) {
        QString error;
        // The root prefix plays no part here, since the registry is not a path. The error text is
        // used just for the log.
        const bool found = WindowsRegistry::localMachineKeyReadable(
            QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\WinFsp.Launcher"), &error);
        if (!found)
            appLogDebug(QStringLiteral("Error checking WinFSP installation: ") + error);
        return found;
    }
    return false;
}
