#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// Processes we start and may have to end: always by their id, never by name.
class ProcessControl {
public:
    // Starts the program detached (it outlives us), without a shell. Standard output is dropped;
    // standard error goes to stderrFile when given. nullopt and the error text when it did not
    // start.
    static std::optional<qint64> startDetached(const QString &program, const QStringList &arguments,
                                               const QString &workingFolder,
                                               const QProcessEnvironment &environment,
                                               const QString &stderrFile, QString *error);

    // Running and not a zombie.
    static bool isAlive(qint64 pid);
    // The process's argument list as the system shows it to every user.
    static QStringList commandLine(qint64 pid);

    // SIGTERM, then SIGKILL when it is still there after `grace`. True once it is gone.
    static QCoro::Task<bool> terminate(qint64 pid,
                                       std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Waits until the process is gone; false when it still runs after `timeout`.
    static QCoro::Task<bool> waitForExit(qint64 pid, std::chrono::milliseconds timeout);
};
