#include "core/server/embedded_server_record.h"

#include "core/settings/settings_state.h"
#include "core/settings/settings_store.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <unistd.h>

namespace {

const QString kRecordKey = QString::fromLatin1(PreferenceKeys::embeddedServerProcess);

} // namespace

QString EmbeddedServerRecord::toJsonText() const {
    const QJsonObject object{{QStringLiteral("pid"), process.pid},
                             // As text: a tick count may exceed what a double holds exactly.
                             {QStringLiteral("startTime"), QString::number(process.startTime)},
                             {QStringLiteral("port"), int(port)}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<EmbeddedServerRecord> EmbeddedServerRecord::fromJsonText(const QString &text) {
    const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
    bool ok = false;
    EmbeddedServerRecord record;
    record.process.pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    record.process.startTime =
        object.value(QStringLiteral("startTime")).toString().toULongLong(&ok);
    const int port = object.value(QStringLiteral("port")).toInt();
    if (!ok || !record.process.isValid() || port <= 0 || port > 65535)
        return std::nullopt;
    record.port = quint16(port);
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

void EmbeddedServerRecord::forget(SettingsStore &store) const {
    if (read(store) == *this) {
        store.remove(kRecordKey);
        store.sync();
    }
}

bool EmbeddedServerRecord::isProvablyRunning() const {
    if (!ProcessControl::isRunning(process))
        return false;
    if (ProcessControl::ownerOf(process.pid) != uint(::getuid()))
        return false;
    // A self-update replaces the file under a running server: "rclone (deleted)".
    const QString executable = QFileInfo(ProcessControl::executableOf(process.pid)).fileName();
    if (!executable.startsWith(QLatin1String("rclone")))
        return false;
    const QStringList arguments = ProcessControl::commandLine(process.pid);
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
    // Identity checked first: the port is looked at only for the process we know.
    return ProcessControl::listensOn(process.pid, port) && ProcessControl::isRunning(process);
}
