#include "core/server/global_flags.h"

#include "core/server/rc_protection_flags.h"

namespace {

bool isSeparator(QChar c) {
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r') || c == QLatin1Char(';');
}

// Whether rclone takes `next` as the value of the flag `name`. A flag this rclone knows takes
// the next word when it takes a value at all, as rclone reads it, whatever the word. Of a flag it
// does not know (or when which flags it knows is not known) only a word that is no flag is taken:
// rclone would refuse to start on it, so the word after it never becomes a folder to serve, and
// a flag after it is a flag of its own.
bool takesNext(const QString &name, const QString &next,
               const std::optional<RcloneFlagTable> &known) {
    if (known && known->knows(name))
        return known->takesValue(name);
    return !next.startsWith(QLatin1Char('-'));
}

// Positions of the arguments rclone would take as arguments of the command instead of flags or
// their values.
QList<qsizetype> bareWordPositions(const QStringList &arguments,
                                   const std::optional<RcloneFlagTable> &known) {
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            // Everything after "--" is an argument of the command.
            for (qsizetype rest = i; rest < arguments.size(); ++rest)
                positions.append(rest);
            break;
        }
        const QString next = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (argument.startsWith(QLatin1String("--"))) {
            if (!argument.contains(QLatin1Char('=')) && takesNext(argument, next, known))
                ++i;
            continue;
        }
        if (argument.size() > 1 && argument.front() == QLatin1Char('-')) {
            // A group of short flags ("-vP"): the first that takes a value takes the rest of the
            // group, or the next argument when it ends the group.
            for (qsizetype j = 1; j < argument.size(); ++j) {
                if (argument.at(j) == QLatin1Char('='))
                    break;
                const QString name = QStringLiteral("-") + argument.at(j);
                if (known && known->knows(name) && !known->takesValue(name))
                    continue;
                if (j + 1 == argument.size() && takesNext(name, next, known))
                    ++i;
                break;
            }
            continue;
        }
        positions.append(i);
    }
    return positions;
}

} // namespace

std::optional<QStringList> GlobalFlags::split(const QString &text) {
    QStringList arguments;
    QString current;
    // An argument has begun even while empty ("" or '').
    bool inArgument = false;
    enum class Quote { none, single, double_ } quote = Quote::none;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (quote) {
        case Quote::single:
            if (c == QLatin1Char('\''))
                quote = Quote::none;
            else
                current.append(c);
            break;
        case Quote::double_:
            if (c == QLatin1Char('"')) {
                quote = Quote::none;
            } else if (c == QLatin1Char('\\') && i + 1 < text.size() &&
                       QStringLiteral("\"\\$`").contains(text.at(i + 1))) {
                current.append(text.at(++i));
            } else {
                current.append(c);
            }
            break;
        case Quote::none:
            if (isSeparator(c)) {
                if (inArgument)
                    arguments.append(current);
                current.clear();
                inArgument = false;
            } else if (c == QLatin1Char('\'')) {
                quote = Quote::single;
                inArgument = true;
            } else if (c == QLatin1Char('"')) {
                quote = Quote::double_;
                inArgument = true;
            } else if (c == QLatin1Char('\\')) {
                if (i + 1 == text.size())
                    return std::nullopt;
                current.append(text.at(++i));
                inArgument = true;
            } else {
                current.append(c);
                inArgument = true;
            }
            break;
        }
    }
    if (quote != Quote::none)
        return std::nullopt;
    if (inArgument)
        arguments.append(current);
    return arguments;
}

GlobalFlags::Reading GlobalFlags::read(const QString &text,
                                       const std::optional<RcloneFlagTable> &known) {
    Reading reading;
    const std::optional<QStringList> split = GlobalFlags::split(text);
    if (!split) {
        reading.unreadable = true;
        return reading;
    }
    for (const QString &flag : RcProtectionFlags::refused(*split))
        reading.refused.append(flag.section(QLatin1Char('='), 0, 0));
    const QStringList kept = RcProtectionFlags::withoutRefused(*split);
    const QList<qsizetype> bare = bareWordPositions(kept, known);
    for (qsizetype i = 0; i < kept.size(); ++i) {
        if (bare.contains(i))
            reading.bareWords.append(kept.at(i));
        else
            reading.arguments.append(kept.at(i));
    }
    return reading;
}
