#include "support/app_process.h"

#include "core/platform/process_control.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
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

QList<qint64> secondaryWindowProcesses() {
    QList<qint64> pids;
    const QString program = QFileInfo(nimbaraBinary()).canonicalFilePath();
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok || !ProcessControl::isAlive(pid))
            continue;
        const QStringList line = ProcessControl::commandLine(pid);
        if (line.size() > 1 && QFileInfo(line.first()).canonicalFilePath() == program &&
            line.at(1) == QLatin1String("--client-window-standalone"))
            pids.append(pid);
    }
    return pids;
}

void endProcess(qint64 pid) {
    if (const std::optional<ProcessIdentity> identity = ProcessControl::identityOf(pid))
        QCoro::waitFor(ProcessControl::terminate(*identity));
}

} // namespace nimbara::test
