#include "support/app_process.h"

#include "core/platform/process_control.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace nimbara::test {

QString nimbaraBinary() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../src/nimbara"));
}

QString settingsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Orvatek/Nimbara.ini");
}

QList<qint64> rcloneOnPort(int port) {
    QList<qint64> pids;
    const QString addr = QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && ProcessControl::isAlive(pid) && ProcessControl::commandLine(pid).contains(addr))
            pids.append(pid);
    }
    return pids;
}

} // namespace nimbara::test
