#include "support/app_process.h"

#include "core/platform/process_control.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QStandardPaths>

namespace nimbara::test {

QString nimbaraBinary() {
    // A benchmark may compare with another build of the program.
    const QString other = qEnvironmentVariable("NIMBARA_BINARY");
    if (!other.isEmpty())
        return other;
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

void endProcess(qint64 pid) {
    if (const std::optional<ProcessIdentity> identity = ProcessControl::identityOf(pid))
        QCoro::waitFor(ProcessControl::terminate(*identity));
}

} // namespace nimbara::test
