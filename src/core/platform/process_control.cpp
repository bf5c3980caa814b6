#include "core/platform/process_control.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

std::optional<qint64> ProcessControl::startDetached(const QString &program,
                                                    const QStringList &arguments,
                                                    const QString &workingFolder,
                                                    const QProcessEnvironment &environment,
                                                    const QString &stderrFile, QString *error) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingFolder);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(stderrFile.isEmpty() ? QProcess::nullDevice() : stderrFile);
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        if (error)
            *error = process.errorString();
        return std::nullopt;
    }
    return pid;
}

bool ProcessControl::isAlive(qint64 pid) {
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // Field 3, after the parenthesised name (which may itself hold blanks or parentheses).
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'Z' && state != 'X';
}

QStringList ProcessControl::commandLine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    for (const QByteArray &part : file.readAll().split('\0'))
        if (!part.isEmpty())
            args.append(QString::fromLocal8Bit(part));
    return args;
}

QCoro::Task<bool> ProcessControl::waitForExit(qint64 pid, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    bool gone = !isAlive(pid);
    while (!gone && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        gone = !isAlive(pid);
    }
    co_return gone;
}

QCoro::Task<bool> ProcessControl::terminate(qint64 pid, std::chrono::milliseconds grace) {
    if (!isAlive(pid))
        co_return true;
    ::kill(pid_t(pid), SIGTERM);
    const bool ended = co_await waitForExit(pid, grace);
    if (ended)
        co_return true;
    ::kill(pid_t(pid), SIGKILL);
    const bool killed = co_await waitForExit(pid, std::chrono::seconds(2));
    co_return killed;
}
