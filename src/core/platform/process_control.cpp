/*
 * Starts, inspects and ends processes, reading what it needs to know about them from /proc. The
 * stat line gives liveness, parent and identity; isRunning() compares a fresh identity with the
 * given one, and signal() sends nothing unless they match. terminate() is built from signal() and
 * waitForExit(). No state is kept between calls, so a caller that holds on to a process must keep
 * its ProcessIdentity rather than the bare id.
 */
#include "core/platform/process_control.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The fields of /proc/PID/stat after the parenthesised name (which may itself hold blanks or
// parentheses): field 3 (the state) comes first.
QList<QByteArray> statFieldsAfterName(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // The last parenthesis ends the name, whatever the name holds: "12 (a) b) S 1" gives "S" and
    // "1". The 2 added below skips the parenthesis and the blank after it.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return {};
    return line.mid(close + 2).trimmed().split(' ');
}

// Socket inodes listening on 127.0.0.1 and the port, from the kernel's table.
QList<QByteArray> listeningInodes(quint16 port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    // 127.0.0.1 as the table writes it (the address in host byte order), the port in hex.
    const QByteArray local =
        "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    // Port 80 is looked for as 0100007F:0050; without the padding no port below 4096 would match.
    QList<QByteArray> inodes;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // The columns are padded with blanks; simplified() leaves single ones, so the indexes
        // hold.
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // sl local rem st tx:rx tr:when retrnsmt uid timeout inode
        if (fields.size() < 10 || fields.at(1) != local || fields.at(3) != "0A")
            continue;
        inodes.append(fields.at(9));
    }
    return inodes;
}

} // namespace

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
    // Only an id: pass it to identityOf() to get what signal() and terminate() ask for.
    return pid;
}

bool ProcessControl::isAlive(qint64 pid) {
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    if (fields.isEmpty() || fields.first().isEmpty())
        return false;
    const char state = fields.first().at(0);
    // A zombie has ended but keeps its /proc entry until its parent collects it, so the entry
    // alone proves nothing.
    return state != 'Z' && state != 'X';
}

QStringList ProcessControl::commandLine(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    // The arguments are separated by NUL bytes, with one after the last. Skipping empty parts
    // drops that tail, and arguments that are themselves empty do not appear either.
    for (const QByteArray &part : file.readAll().split('\0'))
        if (!part.isEmpty())
            args.append(QString::fromLocal8Bit(part));
    return args;
}

QByteArrayList ProcessControl::environmentOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/environ").arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly))
        return {};
    QByteArrayList entries = file.readAll().split('\0');
    entries.removeAll(QByteArray());
    return entries;
}

QList<qint64> ProcessControl::allProcessIds() {
    QList<qint64> pids;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        // Entries that are not processes, such as "self", fail the conversion.
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0)
            pids.append(pid);
    }
    return pids;
}

std::optional<ProcessIdentity> ProcessControl::identityOf(qint64 pid) {
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    // The start time is field 22, the 20th after the name.
    if (fields.size() < 20 || fields.first().isEmpty())
        return std::nullopt;
    const char state = fields.first().at(0);
    if (state == 'Z' || state == 'X')
        return std::nullopt;
    bool ok = false;
    // The list starts at field 3, so field 22 is at index 22 - 3 = 19.
    const quint64 start = fields.at(19).toULongLong(&ok);
    // Zero is what isValid() takes for a missing start time, so it is never handed out.
    if (!ok || start == 0)
        return std::nullopt;
    return ProcessIdentity{pid, start};
}

bool ProcessControl::isRunning(const ProcessIdentity &identity) {
    if (!identity.isValid())
        return false;
    const std::optional<ProcessIdentity> now = identityOf(identity.pid);
    return now && *now == identity;
}

std::optional<qint64> ProcessControl::parentOf(qint64 pid) {
    // Field 4, the second after the name.
    const QList<QByteArray> fields = statFieldsAfterName(pid);
    bool ok = false;
    // A missing field leaves ok false and gives nullopt, while a parent id of 0 is still a valid
    // answer.
    const qint64 parent = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(parent) : std::nullopt;
}

std::optional<uint> ProcessControl::ownerOf(qint64 pid) {
    struct stat info;
    const QByteArray path = QByteArray("/proc/") + QByteArray::number(pid);
    if (pid <= 0 || ::stat(path.constData(), &info) != 0)
        return std::nullopt;
    return uint(info.st_uid);
}

QString ProcessControl::executableOf(qint64 pid) {
    if (pid <= 0)
        return {};
    return QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
}

bool ProcessControl::listensOn(qint64 pid, quint16 port) {
    // The kernel's table tells which sockets listen but not who holds them; the inode links it to
    // the process's open descriptors.
    const QList<QByteArray> inodes = listeningInodes(port);
    if (inodes.isEmpty() || pid <= 0)
        return false;
    const QString fdFolder = QStringLiteral("/proc/%1/fd").arg(pid);
    // Links to sockets lead to no existing file, and QDir lists such links only with the System
    // filter.
    const QStringList fds = QDir(fdFolder).entryList(QDir::Files | QDir::System);
    for (const QString &fd : fds) {
        const QByteArray target =
            QFile::encodeName(QFile::symLinkTarget(fdFolder + QLatin1Char('/') + fd));
        // symLinkTarget makes the link absolute: ".../fd/socket:[123]".
        const qsizetype at = target.lastIndexOf("socket:[");
        if (at < 0)
            continue;
        // Skips the 8 characters of "socket:[" and cuts the closing bracket: "socket:[123]" gives
        // "123".
        const QByteArray inode = target.mid(at + 8).chopped(1);
        if (inodes.contains(inode))
            return true;
    }
    return false;
}

bool ProcessControl::signal(const ProcessIdentity &identity, int signalNumber) {
    if (!isRunning(identity))
        return false;
    return ::kill(pid_t(identity.pid), signalNumber) == 0;
}

// The identity is taken by value because the coroutine goes on after its caller's expression has
// ended, when a reference could dangle.
QCoro::Task<bool> ProcessControl::waitForExit(ProcessIdentity identity,
                                              std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    // Looked at before the first wait, so a process already gone gives true even with a zero
    // timeout.
    bool gone = !isRunning(identity);
    while (!gone && !deadline.hasExpired()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        // Checked after each sleep and before the deadline, so an exit during the last sleep still
        // counts. The wait may overrun the timeout by about one sleep.
        gone = !isRunning(identity);
    }
    co_return gone;
}

QCoro::Task<bool> ProcessControl::terminate(ProcessIdentity identity,
                                            std::chrono::milliseconds grace) {
    // A failed send means either that the process is gone, which is success, or that the signal
    // was not permitted, which leaves it running and gives false.
    if (!signal(identity, SIGTERM))
        co_return !isRunning(identity);
    const bool ended = co_await waitForExit(identity, grace);
    if (ended)
        co_return true;
    // The result is not needed: if the process ended just before, the wait below sees that at
    // once.
    signal(identity, SIGKILL);
    // Even SIGKILL takes effect only after the call returns, so the exit is awaited here too, for
    // a bounded time.
    const bool killed = co_await waitForExit(identity, std::chrono::seconds(2));
    co_return killed;
}
