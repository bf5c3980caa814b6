/*
 * Keeps a login entry file in the desktop's autostart folder in step with an on/off choice.
 * apply() either writes the entry for the running program or removes it, and isEnabled() reads the
 * same file back; all of them find it through entryPath(). Nothing is cached, so the file alone
 * decides the answer, and a change made by the desktop shows at the next call. Failures to write
 * or remove are logged and returned as false.
 */
#include "core/platform/launch_at_login.h"

#include "core/base/app_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Exec values are parsed by the launcher: inside double quotes the characters " ` $ \ need a
// backslash, a literal % is doubled, and the whole value is then escaped once more as a string
// value (\ becomes \\).
QString quotedExec(const QString &path) {
    QString inner;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\'))
            inner += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            inner += QLatin1Char('%');
        inner += c;
    }
    QString value = QLatin1Char('"') + inner + QLatin1Char('"');
    // Must come after the quoting, since it also doubles the backslashes added there: /opt/a$b
    // becomes "/opt/a\$b" and then "/opt/a\\$b". One backslash in the path ends up as four.
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return value;
}

} // namespace

QString LaunchAtLogin::entryPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative value would make the entry's place depend on the folder the program was started
    // from.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::home().filePath(QStringLiteral(".config"));
    return QDir(base).filePath(QStringLiteral("autostart/nimbara.desktop"));
}

bool LaunchAtLogin::isEnabled() {
    QFile file(entryPath());
    // A missing or unreadable entry counts as off.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.compare(QLatin1String("Hidden=true"), Qt::CaseInsensitive) == 0)
            return false;
    }
    return true;
}

QString LaunchAtLogin::desktopEntry(const QString &executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Nimbara\n"
                          "Comment=Start Nimbara at login\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExec(executable));
}

bool LaunchAtLogin::enable(const QString &executable) {
    const QString path = entryPath();
    // QSaveFile does not create folders; mkpath() also succeeds when the folder is already there.
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        appLogError(QStringLiteral("Could not create the autostart folder for ") + path);
        return false;
    }
    // Writes to a temporary file that replaces the entry only in commit(), so a failed write
    // leaves an earlier entry whole. commit() also reports errors of the write() before it.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        appLogError(QStringLiteral("Could not write the autostart entry %1: %2")
                        .arg(path, file.errorString()));
        return false;
    }
    file.write(desktopEntry(executable).toUtf8());
    if (!file.commit()) {
        appLogError(QStringLiteral("Could not write the autostart entry %1: %2")
                        .arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool LaunchAtLogin::disable() {
    const QString path = entryPath();
    if (!QFileInfo::exists(path))
        return true;
    if (!QFile::remove(path)) {
        appLogError(QStringLiteral("Could not remove the autostart entry ") + path);
        return false;
    }
    return true;
}

bool LaunchAtLogin::apply(bool enabled) {
    return enabled ? enable(QCoreApplication::applicationFilePath()) : disable();
}
