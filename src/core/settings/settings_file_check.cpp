/*
 * Looks through the raw bytes of a settings file for lines the INI reader would join, keys set
 * more than once and lines that are not key=value text. Two separate passes do the reading:
 * joinedLines follows quotes and backslashes character by character, while settingLines takes each
 * line on its own and ignores quotes. problems uses both and only reports, withoutJoiningLines
 * returns a shortened copy, and repeatedKeys gathers values. Nothing is kept between calls.
 */
#include "core/settings/settings_file_check.h"

#include <QStringDecoder>

namespace {

bool holdsControlBytes(const QByteArray &line) {
    for (const char c : line) {
        // Plain char may be signed: 0xC3, the first byte of "é" in UTF-8, would then be -61 and
        // count as less than 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return true;
    }
    return false;
}

bool isUtf8(const QByteArray &line) {
    // Stateless makes a sequence cut off at the end of the line an error; otherwise the decoder
    // would hold it back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() does its work only when its result is turned into a string, so hasError() needs
    // this otherwise unused text.
    [[maybe_unused]] const QString text = decoder.decode(line);
    return !decoder.hasError();
}

// Lines the INI reader takes as one, with 0-based physical line numbers. The reader joins the
// next line to a line whose quote is still open (up to the closing quote, or to the end of the
// file) or whose last character is a backslash: a value this program wrote never does either.
struct JoinedLines {
    qsizetype first = 0;
    qsizetype last = 0;
    bool byQuote = false;
};

QList<JoinedLines> joinedLines(const QByteArray &content) {
    QList<JoinedLines> joins;
    const qsizetype size = content.size();
    qsizetype physical = 0;
    qsizetype start = -1; // the line the current setting began on; -1 between settings
    bool inQuotes = false;
    bool byQuote = false;
    bool comment = false;
    auto endSetting = [&] {
        if (start >= 0 && physical > start)
            joins.append({start, physical, byQuote});
        start = -1;
        inQuotes = false;
        byQuote = false;
    };
    // A line break is "\n", "\r" or "\r\n"; returns the characters it takes.
    auto lineBreakAt = [&](qsizetype i) -> qsizetype {
        if (content.at(i) == '\r' && i + 1 < size && content.at(i + 1) == '\n')
            return 2;
        return content.at(i) == '\n' || content.at(i) == '\r' ? 1 : 0;
    };
    for (qsizetype i = 0; i < size; ++i) {
        const char c = content.at(i);
        if (const qsizetype breakLength = lineBreakAt(i)) {
            // An open quote keeps the setting going: start stays and only physical moves on.
            if (start >= 0 && inQuotes)
                byQuote = true;
            else
                endSetting();
            comment = false;
            ++physical;
            // The loop's own ++i steps over the last character of the break.
            i += breakLength - 1;
            continue;
        }
        if (comment)
            continue;
        if (start < 0) {
            if (c == ' ' || c == '\t')
                continue;
            if (c == ';') {
                comment = true;
                continue;
            }
            start = physical;
        }
        // A backslash takes the next character with it, so \" neither opens nor closes a quote.
        // Before a line break it joins the next line, inside quotes or out.
        if (c == '\\') {
            if (i + 1 < size) {
                if (const qsizetype breakLength = lineBreakAt(i + 1)) {
                    ++physical;
                    i += breakLength;
                } else {
                    ++i;
                }
            }
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ';' && !inQuotes) {
            // The rest of the line is a comment.
            endSetting();
            comment = true;
        }
    }
    endSetting();
    return joins;
}

// Split at the same line breaks the count above uses.
QList<QByteArray> physicalLines(const QByteArray &content) {
    QList<QByteArray> lines;
    qsizetype from = 0;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const char c = content.at(i);
        if (c != '\n' && c != '\r')
            continue;
        lines.append(content.mid(from, i - from));
        if (c == '\r' && i + 1 < content.size() && content.at(i + 1) == '\n')
            ++i;
        from = i + 1;
    }
    // Text that ends in a break gives an empty last line here, so join('\n') puts that break back.
    lines.append(content.mid(from));
    return lines;
}

// One setting line: its key as written and the raw text of its value.
struct SettingLine {
    qsizetype line = 0; // 0-based
    QString key;
    QByteArray value;
};

// The setting lines of the text with the section each is under ("" for [General]).
QList<SettingLine> settingLines(const QByteArray &content) {
    QList<SettingLine> found;
    QByteArray section;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray trimmed = lines.at(i).trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        if (trimmed.startsWith('[')) {
            // The header keeps its brackets in the key: k under [a] is found as "[a]/k", under
            // [General] or before any header as plain k.
            section = trimmed == "[General]" ? QByteArray() : trimmed;
            continue;
        }
        const qsizetype equals = trimmed.indexOf('=');
        // Either no "=" (-1) or nothing before it (0), so there is no key.
        if (equals <= 0)
            continue;
        const QString key = QString::fromUtf8(trimmed.left(equals).trimmed());
        found.append({i,
                      section.isEmpty() ? key : QString::fromUtf8(section) + QLatin1Char('/') + key,
                      trimmed.mid(equals + 1).trimmed()});
    }
    return found;
}

} // namespace

QMap<QString, QByteArrayList> SettingsFileCheck::repeatedKeys(const QByteArray &content) {
    QMap<QString, QByteArrayList> values;
    for (const SettingLine &setting : settingLines(content))
        values[setting.key].append(setting.value);
    // erase() returns the next entry, so only the other branch steps on.
    for (auto it = values.begin(); it != values.end();) {
        if (it->size() < 2)
            it = values.erase(it);
        else
            ++it;
    }
    return values;
}

// Takes out the line that starts a join, not the lines it swallowed. Once a line is gone the rest
// is put together with "\n", so "\r\n" breaks are not kept; text without joins comes back byte for
// byte.
QByteArray SettingsFileCheck::withoutJoiningLines(const QByteArray &content) {
    QByteArray text = content;
    // Taking a line away may pair the quotes below it differently: again until nothing joins.
    for (QList<JoinedLines> joins = joinedLines(text); !joins.isEmpty();
         joins = joinedLines(text)) {
        QList<QByteArray> lines = physicalLines(text);
        const qsizetype before = lines.size();
        // From the back, so that a removal does not shift the indexes still to be used.
        for (auto it = joins.crbegin(); it != joins.crend(); ++it) {
            if (it->first < lines.size())
                lines.removeAt(it->first);
        }
        // A pass that removes nothing would find the same joins again without end.
        if (lines.size() == before)
            break;
        text = lines.join('\n');
    }
    return text;
}

// Entries come in three groups (joins, repeated keys, then single lines), so they are not in line
// order overall and one line can appear more than once.
QStringList SettingsFileCheck::problems(const QByteArray &content) {
    QStringList found;
    for (const JoinedLines &join : joinedLines(content)) {
        found.append(join.byQuote
                         ? QStringLiteral("line %1: a quote left open takes in lines %2 to %3")
                               .arg(join.first + 1)
                               .arg(join.first + 2)
                               .arg(join.last + 1)
                         : QStringLiteral("line %1: a backslash at its end takes in line %2")
                               .arg(join.first + 1)
                               .arg(join.last + 1));
    }
    QMap<QString, qsizetype> firstLine;
    for (const SettingLine &setting : settingLines(content)) {
        const auto first = firstLine.constFind(setting.key);
        if (first == firstLine.cend())
            firstLine.insert(setting.key, setting.line);
        else
            found.append(QStringLiteral("line %1: %2 set again (first on line %3)")
                             .arg(setting.line + 1)
                             .arg(setting.key)
                             .arg(*first + 1));
    }
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        // The "\r" of a "\r\n" break would otherwise count as a control byte.
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        const QString where = QStringLiteral("line %1: ").arg(i + 1);
        if (trimmed.isEmpty() || trimmed.startsWith(';') || trimmed.startsWith('#'))
            continue;
        // Tests the untrimmed line, since trimming would take off a form feed at either end.
        if (holdsControlBytes(line) || !isUtf8(line)) {
            found.append(where + QStringLiteral("bytes that are not text"));
            continue;
        }
        if (trimmed.startsWith('[')) {
            if (trimmed != "[General]")
                found.append(where + QStringLiteral("a section of its own"));
            continue;
        }
        if (!trimmed.contains('='))
            found.append(where + QStringLiteral("not a setting"));
    }
    return found;
}

bool SettingsFileCheck::isCleanKey(const QString &key) {
    if (key.isEmpty())
        return false;
    // Goes by UTF-16 units: the halves of a surrogate pair are not printable, so a key with an
    // emoji is refused. ReplacementCharacter needs its own test because it counts as printable.
    for (const QChar c : key) {
        if (!c.isPrint() || c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}
