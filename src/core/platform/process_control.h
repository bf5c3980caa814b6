#pragma once

#include <QByteArrayList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

// One process as the system knows it: its id and the time it started (in clock ticks after boot).
// An id alone may be handed to an unrelated process once the first has ended; the pair may not.
struct ProcessIdentity {
    qint64 pid = 0;
    quint64 startTime = 0;

    bool isValid() const { return pid > 0 && startTime > 0; }
    bool operator==(const ProcessIdentity &other) const = default;
};

// Processes we start and may have to end: always by their identity, never by name or by a bare
// id that may since have passed to someone else.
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
    // The process's environment ("NAME=value" each), as it was when it started; readable for the
    // user's own processes only, empty otherwise.
    static QByteArrayList environmentOf(qint64 pid);
    // The ids of the processes running now.
    static QList<qint64> allProcessIds();

    // The identity of the running process with this id; nullopt when there is none.
    static std::optional<ProcessIdentity> identityOf(qint64 pid);
    // Whether that very process still runs (not a zombie).
    static bool isRunning(const ProcessIdentity &identity);
    // The id of the process's parent; nullopt when it is gone.
    static std::optional<qint64> parentOf(qint64 pid);
    // The user id owning the process; nullopt when it is gone.
    static std::optional<uint> ownerOf(qint64 pid);
    // The file the process executes (" (deleted)" when it was replaced since); empty when unknown.
    static QString executableOf(qint64 pid);
    // Whether the process holds a socket listening on 127.0.0.1 and the port.
    static bool listensOn(qint64 pid, quint16 port);

    // Sends the signal only when the process is still that one. True when it was sent.
    static bool signal(const ProcessIdentity &identity, int signalNumber);
    // SIGTERM, then SIGKILL when it is still there after `grace`; each only while the identity
    // still holds. True once it is gone.
    static QCoro::Task<bool> terminate(ProcessIdentity identity,
                                       std::chrono::milliseconds grace = std::chrono::seconds(3));
    // Waits until that process is gone; false when it still runs after `timeout`.
    static QCoro::Task<bool> waitForExit(ProcessIdentity identity,
                                         std::chrono::milliseconds timeout);
};
