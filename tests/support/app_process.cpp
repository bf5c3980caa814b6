/*
 * Finds the program under test and the processes that belong to this test run, by reading the
 * system's process list instead of keeping a list of its own. A process counts as this test's when
 * its environment carries the run mark, which children inherit, so tests running the same binary
 * side by side stay apart. The program scan uses that mark, and the list of secondary windows
 * filters the scan by first argument.
 */
#include "support/app_process.h"

#include "core/platform/process_control.h"
#include "support/isolated_environment.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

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
    // The list is searched for an equal argument, not for a part of one: port 5572 does not match
    // a server on 55720.
    const QString addr = QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port);
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also holds folders that are no process, such as "sys"; their names do not parse as
        // numbers.
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && ProcessControl::isAlive(pid) && ProcessControl::commandLine(pid).contains(addr))
            pids.append(pid);
    }
    return pids;
}

QString testRunMark() {
    const QString home = testHome();
    return home.isEmpty() ? QString::number(QCoreApplication::applicationPid()) : home;
}

bool startedByThisTest(qint64 pid) {
    const QByteArray mark = QByteArray(kTestRunVariable) + '=' + QFile::encodeName(testRunMark());
    return ProcessControl::environmentOf(pid).contains(mark);
}

QList<QPair<qint64, QStringList>> programProcesses() {
    QList<QPair<qint64, QStringList>> found;
    QList<qint64> parents;
    const QString program = QFileInfo(nimbaraBinary()).canonicalFilePath();
    for (const qint64 pid : ProcessControl::allProcessIds()) {
        if (!ProcessControl::isAlive(pid))
            continue;
        const QStringList line = ProcessControl::commandLine(pid);
        if (line.isEmpty() || QFileInfo(line.first()).canonicalFilePath() != program ||
            !startedByThisTest(pid))
            continue;
        found.append({pid, line.mid(1)});
        // Runs index for index with found; -1 stands for an unknown parent and equals no pid.
        parents.append(ProcessControl::parentOf(pid).value_or(-1));
    }
    // A program that starts rclone or a helper forks first: until the child's exec, the child has
    // the program's command line and environment. It is not a program of its own.
    QList<QPair<qint64, QStringList>> programs;
    for (qsizetype i = 0; i < found.size(); ++i) {
        // Program 100 forks 101 with the same arguments: 101 is dropped, 100 stays. A child with
        // other arguments is kept as a program.
        const bool forkOfAMatch = std::any_of(found.cbegin(), found.cend(), [&](const auto &other) {
            return other.first == parents.at(i) && other.second == found.at(i).second;
        });
        if (!forkOfAMatch)
            programs.append(found.at(i));
    }
    return programs;
}

QList<qint64> secondaryWindowProcesses() {
    QList<qint64> pids;
    for (const auto &process : programProcesses())
        if (process.second.value(0) == QLatin1String("--client-window-standalone"))
            pids.append(process.first);
    return pids;
}

void endProcess(qint64 pid) {
    if (const std::optional<ProcessIdentity> identity = ProcessControl::identityOf(pid))
        QCoro::waitFor(ProcessControl::terminate(*identity));
}

} // namespace nimbara::test
