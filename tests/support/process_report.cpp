/*
 * Tells what the threads of a process are waiting for, to explain a hang. threadReport() prefers
 * gdb's stacks and falls back to /proc, where waitIn() turns one process or thread folder into a
 * line of text; mainThreadWait() uses that same helper on the process folder. watchTheExit() runs
 * the report on its own process from a detached thread if the exit takes too long.
 */
#include "support/process_report.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace nimbara::test {

namespace {

QByteArray readProc(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// The state letter of a /proc stat line follows the command's closing parenthesis.
QByteArray stateOf(const QByteArray &stat) {
    // The command name may itself hold parentheses, so the last one counts: "812 (a) b) S 1" gives
    // "S", two characters after it.
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 ? QByteArray() : stat.mid(close + 2, 1);
}

QString waitIn(const QString &folder) {
    const QByteArray stat = readProc(folder + QStringLiteral("/stat"));
    // An empty stat means the process or thread has gone or may not be read.
    if (stat.isEmpty())
        return QStringLiteral("cannot be read");
    return QStringLiteral("waits in %1 (syscall %2, state %3)")
        .arg(QString::fromLatin1(readProc(folder + QStringLiteral("/wchan"))),
             QString::fromLatin1(readProc(folder + QStringLiteral("/syscall")).split(' ').value(0)),
             QString::fromLatin1(stateOf(stat)));
}

// A debugger's stacks of every thread; empty without one.
QString debuggerStacks(qint64 pid) {
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb"));
    if (gdb.isEmpty())
        return QString();
    // popen, not QProcess: this also runs once the application object is gone.
    const std::string command = QStringLiteral("'%1' -p %2 -batch -nx -ex 'thread apply all bt 30' "
                                               "2>&1 </dev/null")
                                    .arg(gdb)
                                    .arg(pid)
                                    .toStdString();
    std::FILE *output = ::popen(command.c_str(), "r");
    if (!output)
        return QString();
    QString stacks;
    char line[4096];
    // Keeps the thread headings and the numbered frames; gdb's other output, such as its attach
    // messages, is dropped. If gdb could not attach, nothing is left and the caller falls back to
    // /proc.
    while (std::fgets(line, sizeof line, output))
        if (line[0] == '#' || std::string_view(line).starts_with("Thread "))
            stacks += QString::fromUtf8(line);
    ::pclose(output);
    return stacks;
}

} // namespace

QString mainThreadWait(qint64 pid) {
    return waitIn(QStringLiteral("/proc/%1").arg(pid));
}

QString threadReport(qint64 pid) {
    const QString stacks = debuggerStacks(pid);
    if (!stacks.isEmpty())
        return stacks;
    QString report;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tasks.filePath(task);
        report += QStringLiteral("thread %1 (%2) %3\n")
                      .arg(task, QString::fromUtf8(readProc(folder + QStringLiteral("/comm"))),
                           waitIn(folder));
    }
    return report;
}

void watchTheExit(std::chrono::seconds limit) {
    // Detached, so the watcher does not hold up the exit itself: a process that ends within the
    // limit takes the sleeping thread with it.
    std::thread([limit] {
        std::this_thread::sleep_for(limit);
        const QByteArray report =
            QStringLiteral(
                "The test process did not end %1 s after its last test; its threads:\n%2")
                .arg(limit.count())
                .arg(threadReport(::getpid()))
                .toUtf8();
        std::fwrite(report.constData(), 1, size_t(report.size()), stderr);
        // _Exit() flushes no streams and runs no exit handlers or static destructors, which may be
        // what hangs. Buffered output is therefore written out first.
        std::fflush(nullptr);
        std::_Exit(1);
    }).detach();
}

} // namespace nimbara::test
