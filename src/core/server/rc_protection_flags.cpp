/*
 * Finds the refused flags in a list of arguments by name, whatever value is attached. Both list
 * functions rely on isRefused, so what one reports is what the other drops; withoutRefused also
 * drops a value standing as the next word.
 */
#include "core/server/rc_protection_flags.h"

namespace {

QString rcFlagName(const QString &argument) {
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    return equals < 0 ? argument : argument.left(equals);
}

// Flags of this list that take a value (the others are switches).
bool takesValue(const QString &name) {
    // Meaningful only for names isRefused accepts; any other name gives true. A switch newly added
    // to the refused list must be excluded here too, or the word after it would be dropped as its
    // value.
    return name != QLatin1String("--rc-no-auth") && name != QLatin1String("--rc-serve") &&
           !name.startsWith(QLatin1String("--rc-web-gui"));
}

} // namespace

bool RcProtectionFlags::isRefused(const QString &argument) {
    // Whole names are compared, so "--rc-serve" does not catch "--rc-server-read-timeout"; only
    // the web interface flags go by prefix.
    static const QStringList exact{
        QStringLiteral("--rc-addr"),         QStringLiteral("--rc-no-auth"),
        QStringLiteral("--rc-user"),         QStringLiteral("--rc-pass"),
        QStringLiteral("--rc-htpasswd"),     QStringLiteral("--rc-serve"),
        QStringLiteral("--rc-allow-origin"), QStringLiteral("--rc-files")};
    const QString name = rcFlagName(argument.trimmed());
    return exact.contains(name) || name.startsWith(QLatin1String("--rc-web-gui"));
}

QStringList RcProtectionFlags::refused(const QStringList &arguments) {
    QStringList found;
    for (const QString &argument : arguments) {
        if (isRefused(argument))
            found.append(argument);
    }
    return found;
}

QStringList RcProtectionFlags::withoutRefused(const QStringList &arguments) {
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (!isRefused(argument)) {
            kept.append(argument);
            continue;
        }
        // "--rc-addr 0.0.0.0:5572": the address would otherwise be left as a folder to serve.
        const QString name = rcFlagName(argument);
        if (name == argument && takesValue(name) && i + 1 < arguments.size() &&
            !arguments.at(i + 1).startsWith(QLatin1Char('-')))
            ++i;
    }
    return kept;
}
