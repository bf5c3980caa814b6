#include "core/server/rclone_flag_support.h"

#include "core/base/app_log.h"

#include <QCoro/QCoroProcess>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// What identifies one build of the executable: a self-update or a package upgrade changes it.
QString executableFingerprint(const QString &executable) {
    const QFileInfo info(executable);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    return canonical + QLatin1Char('|') + QString::number(info.size()) + QLatin1Char('|') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

QJsonObject readFlagCache() {
    QFile file(RcloneFlagSupport::cachePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void writeFlagCache(const QJsonObject &cache) {
    const QString path = RcloneFlagSupport::cachePath();
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(cache).toJson(QJsonDocument::Compact));
    file.commit();
}

// Runs the executable with the arguments; its standard output, or nullopt when it did not end
// well within the time.
QCoro::Task<std::optional<QString>> outputOf(QString executable, QStringList arguments) {
    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto coProcess = qCoro(process);
    const bool started = co_await coProcess.start();
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await coProcess.waitForFinished(std::chrono::seconds(20));
    if (!finished) {
        process.kill();
        process.waitForFinished(2000);
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

QString RcloneFlagSupport::cachePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
        .filePath(QStringLiteral("rclone-flags.json"));
}

QString RcloneFlagSupport::flagName(const QString &argument) {
    if (argument.startsWith(QLatin1String("--")) && argument.size() > 2)
        return argument.section(QLatin1Char('='), 0, 0);
    // A short flag, possibly repeated or with its value attached ("-vv", "-P").
    if (argument.size() >= 2 && argument.front() == QLatin1Char('-') && argument.at(1).isLetter())
        return argument.left(2);
    return {};
}

QSet<QString> RcloneFlagSupport::parseHelpFlags(const QString &output) {
    // "  -v, --verbose count   Print ..." and "      --fast-list   Use recursive ..."
    static const QRegularExpression line(
        QStringLiteral("^\\s+(?:(-[A-Za-z]), )?(--[A-Za-z0-9][A-Za-z0-9-]*)"),
        QRegularExpression::MultilineOption);
    QSet<QString> names;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).isEmpty())
            names.insert(match.captured(1));
        names.insert(match.captured(2));
    }
    return names;
}

QStringList RcloneFlagSupport::unknownFlags(const QStringList &flags, const QSet<QString> &known) {
    QStringList unknown;
    for (const QString &flag : flags) {
        const QString name = flagName(flag);
        // A value given as its own argument ("--transfers" "4") is not a flag of its own.
        if (!name.isEmpty() && !known.contains(name))
            unknown.append(flag);
    }
    return unknown;
}

QCoro::Task<std::optional<QSet<QString>>> RcloneFlagSupport::knownFlags(QString executable) {
    const QString fingerprint = executableFingerprint(executable);
    if (fingerprint.isEmpty())
        co_return std::nullopt;
    const QJsonObject cache = readFlagCache();
    const QJsonObject entry = cache.value(fingerprint).toObject();
    if (!entry.isEmpty()) {
        QSet<QString> names;
        for (const QJsonValue &value : entry.value(QStringLiteral("flags")).toArray())
            names.insert(value.toString());
        if (!names.isEmpty())
            co_return names;
    }

    auto help = outputOf(executable, {QStringLiteral("help"), QStringLiteral("flags")});
    const std::optional<QString> output = co_await std::move(help);
    if (!output) {
        appLogWarning(QStringLiteral("Could not learn the flags of ") + executable);
        co_return std::nullopt;
    }
    const QSet<QString> names = parseHelpFlags(*output);
    if (names.isEmpty())
        co_return std::nullopt;
    appLogInfo(QStringLiteral("Learned the %1 flags of %2").arg(names.size()).arg(executable));

    // Entries of executables that are gone or have changed are dropped on the way.
    QJsonObject updated;
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        const QString path = it.key().section(QLatin1Char('|'), 0, 0);
        if (executableFingerprint(path) == it.key())
            updated.insert(it.key(), it.value());
    }
    QJsonArray list;
    QStringList sorted(names.cbegin(), names.cend());
    sorted.sort();
    for (const QString &name : std::as_const(sorted))
        list.append(name);
    updated.insert(fingerprint, QJsonObject{{QStringLiteral("flags"), list}});
    writeFlagCache(updated);
    co_return names;
}
