/*
 * Opens a program in a terminal window of its own: the terminal is looked up on the search path,
 * given its arguments and started detached, so it does not end with the local QProcess.
 */
#include "core/platform/console_terminal.h"

#include <QProcess>
#include <QStandardPaths>

QStringList ConsoleTerminal::arguments(const QString &program,
                                       const QStringList &programArguments) {
    return QStringList{QStringLiteral("-e"), program} + programArguments;
}

bool ConsoleTerminal::open(const QString &program, const QStringList &programArguments,
                           QString *error) {
    const QString terminal = QStandardPaths::findExecutable(QString::fromLatin1(kTerminalProgram));
    if (terminal.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 was not found").arg(QLatin1String(kTerminalProgram));
        return false;
    }
    QProcess process;
    process.setProgram(terminal);
    process.setArguments(arguments(program, programArguments));
    // Keeps the terminal from sharing this program's standard input.
    process.setStandardInputFile(QProcess::nullDevice());
    // Success means the terminal started; it says nothing about the program inside it.
    if (!process.startDetached()) {
        if (error)
            *error = process.errorString();
        return false;
    }
    return true;
}
