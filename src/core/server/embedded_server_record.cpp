/*
 * Turns the record of a started server into compact JSON under a single settings key, reads it
 * back, and checks it against the processes now running. A stored record is only a claim: isOurs
 * compares it with the live process's identity, user, executable, command line and mark. The
 * listening check builds on isOurs, while findLaunched applies the same command line and mark
 * tests to every process id when no process was recorded yet. These checks read process data at
 * several moments, so each confirms the identity again at the end.
 */
#include "core/server/embedded_server_record.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <unistd.h>

namespace {

const QString kRecordKey = QString::fromLatin1(PreferenceKeys::embeddedServerProcess);

QJsonObject identityJson(const ProcessIdentity &identity) {
    // The start time as text: a tick count may exceed what a double holds exactly.
    return {{QStringLiteral("pid"), identity.pid},
            {QStringLiteral("startTime"), QString::number(identity.startTime)}};
}

// Yields a default identity unless the start time parses as a number and the pair is valid, so
// callers need only isValid(). A missing object reads as pid 0 with empty text, and the empty text
// already leaves ok false.
ProcessIdentity identityFrom(const QJsonObject &object) {
    ProcessIdentity identity;
    bool ok = false;
    identity.pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    identity.startTime = object.value(QStringLiteral("startTime")).toString().toULongLong(&ok);
    return ok && identity.isValid() ? identity : ProcessIdentity{};
}

// This user's rclone remote control on 127.0.0.1 and the port, by its command line.
bool runsOurRemoteControl(qint64 pid, quint16 port) {
    if (ProcessControl::ownerOf(pid) != uint(::getuid()))
        return false;
    // A self-update replaces the file under a running server: "rclone (deleted)".
    const QString executable = QFileInfo(ProcessControl::executableOf(pid)).fileName();
    if (!executable.startsWith(QLatin1String("rclone")))
        return false;
    const QStringList arguments = ProcessControl::commandLine(pid);
    if (arguments.isEmpty() ||
        !QFileInfo(arguments.first()).fileName().startsWith(QLatin1String("rclone")))
        return false;
    if (!arguments.contains(QStringLiteral("rcd")) ||
        !arguments.contains(QStringLiteral("--rc-addr=127.0.0.1:%1").arg(port)))
        return false;
    // The remote control must not have been opened up: such a server was not started by us.
    for (const QString &argument : arguments)
        if (argument.startsWith(QLatin1String("--rc-no-auth")))
            return false;
    return true;
}

bool carriesMark(qint64 pid, const QString &mark) {
    const QByteArray entry =
        QByteArray(EmbeddedServerRecord::kMarkVariable) + '=' + mark.toLatin1();
    return ProcessControl::environmentOf(pid).contains(entry);
}

} // namespace

// The keys must match those in fromJson. A new setting has to be added here, in fromJson and in
// differencesFrom, or it is lost on storing or its change goes unnamed.
QJsonObject EmbeddedServerRecord::StartSettings::toJson() const {
    return {{QStringLiteral("rclone"), executable},
            {QStringLiteral("config"), configPath},
            {QStringLiteral("flags"), QJsonArray::fromStringList(globalFlags)},
            {QStringLiteral("logEnabled"), logEnabled},
            {QStringLiteral("logLevel"), logLevel},
            {QStringLiteral("logFile"), logFilePath},
            {QStringLiteral("configPass"), configPasswordMark}};
}

// Missing keys become empty strings, an empty list or false instead of an error, so a partly
// filled object still gives settings, which then differ from the current ones wherever a value was
// set.
EmbeddedServerRecord::StartSettings
EmbeddedServerRecord::StartSettings::fromJson(const QJsonObject &object) {
    StartSettings settings;
    settings.executable = object.value(QStringLiteral("rclone")).toString();
    settings.configPath = object.value(QStringLiteral("config")).toString();
    for (const QJsonValue &flag : object.value(QStringLiteral("flags")).toArray())
        settings.globalFlags.append(flag.toString());
    settings.logEnabled = object.value(QStringLiteral("logEnabled")).toBool();
    settings.logLevel = object.value(QStringLiteral("logLevel")).toString();
    settings.logFilePath = object.value(QStringLiteral("logFile")).toString();
    settings.configPasswordMark = object.value(QStringLiteral("configPass")).toString();
    return settings;
}

// Covers every field that operator== compares, so the list is empty exactly when the two are
// equal. Flags are compared in order: "-v --fast-list" and "--fast-list -v" count as different.
QStringList EmbeddedServerRecord::StartSettings::differencesFrom(const StartSettings &other) const {
    QStringList names;
    if (executable != other.executable)
        names.append(QStringLiteral("rclone executable"));
    if (configPath != other.configPath)
        names.append(QStringLiteral("config file"));
    if (configPasswordMark != other.configPasswordMark)
        names.append(QStringLiteral("config password"));
    if (globalFlags != other.globalFlags)
        names.append(QStringLiteral("global flags"));
    if (logEnabled != other.logEnabled)
        names.append(QStringLiteral("log enabled"));
    if (logLevel != other.logLevel)
        names.append(QStringLiteral("log level"));
    if (logFilePath != other.logFilePath)
        names.append(QStringLiteral("log file"));
    return names;
}

QString EmbeddedServerRecord::toJsonText() const {
    // The process identity sits at the top level, beside the port, while the owner gets an object
    // of its own. Without a valid process the pid is left out and identityFrom reads it as 0.
    QJsonObject object = identityJson(process);
    if (!process.isValid())
        object.remove(QStringLiteral("pid"));
    object.insert(QStringLiteral("port"), int(port));
    if (!mark.isEmpty())
        object.insert(QStringLiteral("mark"), mark);
    if (owner.isValid())
        object.insert(QStringLiteral("owner"), identityJson(owner));
    if (startedWith)
        object.insert(QStringLiteral("startedWith"), startedWith->toJson());
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Text that is not JSON parses to an empty object, whose port reads as 0, so it is turned down by
// the same range check that stops a port such as 70000 before the cast to quint16 could wrap it to
// 4464.
std::optional<EmbeddedServerRecord> EmbeddedServerRecord::fromJsonText(const QString &text) {
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    EmbeddedServerRecord record;
    record.process = identityFrom(object);
    record.mark = object.value(QStringLiteral("mark")).toString();
    const int port = object.value(QStringLiteral("port")).toInt();
    // Without a process only the mark can tell its launch.
    if (port <= 0 || port > 65535 || (!record.process.isValid() && record.mark.isEmpty()))
        return std::nullopt;
    record.port = quint16(port);
    record.owner = identityFrom(object.value(QStringLiteral("owner")).toObject());
    if (object.contains(QStringLiteral("startedWith")))
        record.startedWith =
            StartSettings::fromJson(object.value(QStringLiteral("startedWith")).toObject());
    return record;
}

std::optional<EmbeddedServerRecord> EmbeddedServerRecord::read(SettingsStore &store) {
    store.sync();
    const std::optional<QString> text = store.getString(kRecordKey);
    return text ? fromJsonText(*text) : std::nullopt;
}

void EmbeddedServerRecord::write(SettingsStore &store) const {
    store.setString(kRecordKey, toJsonText());
    store.sync();
}

// The comparison covers all fields, so a record with the same process but a new owner stays. An
// absent or unreadable record never equals this one and nothing is removed. Each field must
// survive the trip through JSON, or a record would not recognise itself here.
void EmbeddedServerRecord::forget(SettingsStore &store) const {
    if (read(store) == *this) {
        store.remove(kRecordKey);
        store.sync();
    }
}

QString EmbeddedServerRecord::newMark() {
    // 16 bytes are filled as four 32-bit numbers, which leaves none uninitialized, and become 32
    // hex digits. Being plain ASCII, the mark passes unchanged through toLatin1 in carriesMark.
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return QString::fromLatin1(bytes.toHex());
}

// A pid can pass to another process between two look-ups, so the identity is checked before and
// after the others. A record without a mark skips the environment test and rests on the remaining
// ones.
bool EmbeddedServerRecord::isOurs() const {
    if (!ProcessControl::isRunning(process) || !runsOurRemoteControl(process.pid, port))
        return false;
    if (!mark.isEmpty() && !carriesMark(process.pid, mark))
        return false;
    // Still that very process after all the looking.
    return ProcessControl::isRunning(process);
}

bool EmbeddedServerRecord::isProvablyRunning() const {
    // Identity checked first: the port is looked at only for the process we know.
    return isOurs() && ProcessControl::listensOn(process.pid, port) &&
           ProcessControl::isRunning(process);
}

bool EmbeddedServerRecord::isOwnedByAnotherLiveRun(const ProcessIdentity &self) const {
    return owner.isValid() && owner != self && ProcessControl::isRunning(owner);
}

QList<ProcessIdentity> EmbeddedServerRecord::findLaunched() const {
    QList<ProcessIdentity> found;
    // Without a mark, any remote control of this user on the port would match, including one from
    // a different launch.
    if (mark.isEmpty())
        return found;
    for (const qint64 pid : ProcessControl::allProcessIds()) {
        // The identity is taken before the process is examined and confirmed afterwards, so a pid
        // reused in between is not reported under the wrong identity.
        const std::optional<ProcessIdentity> identity = ProcessControl::identityOf(pid);
        if (identity && runsOurRemoteControl(pid, port) && carriesMark(pid, mark) &&
            ProcessControl::isRunning(*identity))
            found.append(*identity);
    }
    return found;
}
