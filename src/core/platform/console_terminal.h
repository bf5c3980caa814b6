#pragma once

#include <QString>
#include <QStringList>

// A command in a new terminal window of the desktop, through Debian's x-terminal-emulator
// alternative. The command is an argument list: nothing passes through a shell.
class ConsoleTerminal {
public:
    static constexpr const char *kTerminalProgram = "x-terminal-emulator";

    // The terminal's arguments for a command: "-e", the program and its arguments.
    static QStringList arguments(const QString &program, const QStringList &programArguments);
    // Starts the terminal detached; false with the reason in `error` when it could not start.
    static bool open(const QString &program, const QStringList &programArguments, QString *error);
};
