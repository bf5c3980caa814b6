/*
 * Translates filter lines into regular expressions and applies them to file paths. addRule()
 * strips the sign and has globToRegExp() compile what globToPattern() builds; shouldExclude() then
 * runs the rules in the order they were added. The expressions count on a leading "/" and forward
 * slashes, which relativePath() supplies, so a raw path must not be matched directly.
 */
#include "core/compare/rclone_filter.h"

#include "core/compare/filter_format_error.h"

namespace {

QString trimmedSlashes(QString path) {
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Each ".*" not written as an escaped dot, as "[^/]*": an embedded expression keeps the whole
// pattern within one folder level.
QString narrowDotStars(const QString &expression) {
    QString out;
    out.reserve(expression.size() + 8);
    for (qsizetype i = 0; i < expression.size(); ++i) {
        const QChar c = expression.at(i);
        // An escape and its character are copied as a pair, so the dot in "\.*" is not taken for a
        // wildcard: "a.*b" becomes "a[^/]*b", but "a\.*" stays.
        if (c == QLatin1Char('\\') && i + 1 < expression.size()) {
            out += c;
            out += expression.at(++i);
            continue;
        }
        if (c == QLatin1Char('.') && i + 1 < expression.size() &&
            expression.at(i + 1) == QLatin1Char('*')) {
            out += QStringLiteral("[^/]*");
            ++i;
            continue;
        }
        out += c;
    }
    return out;
}

// Being noreturn, it can end a switch case without a break.
[[noreturn]] void reject(const char *reason, const QString &glob) {
    throw FilterFormatError((QString::fromLatin1(reason) + glob).toStdString());
}

} // namespace

void RcloneFilter::addRules(const QStringList &texts) {
    for (const QString &text : texts)
        addRule(text);
}

void RcloneFilter::addRule(const QString &text) {
    const QString line = text.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return;
    FilterRule rule;
    if (line.startsWith(QLatin1Char('-'))) {
        rule.pattern = line.mid(1).trimmed();
    } else if (line.startsWith(QLatin1Char('+'))) {
        rule.pattern = line.mid(1).trimmed();
        rule.isInclude = true;
    } else {
        rule.pattern = line;
        rule.isInclude = true;
    }
    // Compiling may throw, so it comes before the append: a rejected pattern leaves the rule list
    // as it was.
    rule.regex = globToRegExp(rule.pattern);
    // Only a star and one plain extension qualify. "*.iso" gets the suffix ".iso", while
    // "*.tar.gz" goes through its expression.
    static const QRegularExpression starDotWord(QStringLiteral("^\\*(\\.[A-Za-z0-9_]+)$"));
    if (const auto plain = starDotWord.match(rule.pattern); plain.hasMatch())
        rule.literalSuffix = plain.captured(1);
    m_rules.append(rule);
    if (rule.isInclude)
        m_hasIncludeRules = true;
}

void RcloneFilter::clearRules() {
    m_rules.clear();
    m_hasIncludeRules = false;
}

QString RcloneFilter::globToPattern(const QString &source) {
    QString glob = source;
    QString re;
    if (glob.startsWith(QLatin1Char('/'))) {
        glob.remove(0, 1);
        // A leading slash ties the glob to the compared root: "/docs" gives "^/docs$". Without it,
        // "docs" gives "(^|/)docs$" and may start at any folder level.
        re = QStringLiteral("^/");
    } else {
        re = QStringLiteral("(^|/)");
    }
    if (glob.endsWith(QLatin1Char('/')))
        glob += QStringLiteral("**");

    int stars = 0;
    int bracketDepth = 0;
    bool inBraces = false;
    bool inEmbedded = false;
    bool justClosed = false;
    // Stars are counted first and written when their run ends, since the length decides the
    // meaning: one stays within a folder level, two cross levels, three or more are refused.
    const auto flushStars = [&] {
        if (stars == 1)
            re += QStringLiteral("[^/]*");
        else if (stars == 2)
            re += QStringLiteral(".*");
        else if (stars > 2)
            reject("Too many stars in glob: ", glob);
        stars = 0;
    };

    for (qsizetype i = 0; i < glob.size(); ++i) {
        const QChar c = glob.at(i);
        if (justClosed && c == QLatin1Char('}')) {
            // A "}" right after "}}" belongs to the expression (as in "{{a{2}}}").
            re.chop(1);
            // For "{{a{2}}}" the group stands at "(a{2)" after the second "}"; the third turns it
            // into "(a{2})".
            re += QStringLiteral("})");
            justClosed = false;
            continue;
        }
        if (inEmbedded) {
            if (c == QLatin1Char('}') && i > 0 && glob.at(i - 1) == QLatin1Char('}')) {
                // The first "}" was copied as ordinary text, since it could belong to the
                // expression. Now that a second one follows, it is overwritten with the closing
                // ")". "{{.*\.log}}" thus becomes "([^/]*\.log)".
                re = narrowDotStars(re);
                re[re.size() - 1] = QLatin1Char(')');
                inEmbedded = false;
                justClosed = true;
            } else {
                re += c;
            }
            continue;
        }
        justClosed = false;
        if (c != QLatin1Char('*') && stars > 0)
            flushStars();
        // A character class is copied unescaped, so "[a-z.]" keeps its meaning. This must come
        // before the switch, which would escape the "-" and the dot.
        if (bracketDepth > 0) {
            re += c;
            if (c == QLatin1Char('['))
                ++bracketDepth;
            else if (c == QLatin1Char(']'))
                --bracketDepth;
            continue;
        }
        switch (c.unicode()) {
        case '*':
            ++stars;
            break;
        case '?':
            re += QStringLiteral("[^/]");
            break;
        case '[':
            re += c;
            bracketDepth = 1;
            break;
        case ']':
            reject("Mismatched ']' in glob ", glob);
        case '{':
            if (!inBraces) {
                re += QLatin1Char('(');
                inBraces = true;
            } else if (i > 0 && glob.at(i - 1) == QLatin1Char('{')) {
                // "{{" opens a regular expression; its "(" is already written.
                inBraces = false;
                // Leaving brace mode keeps a comma inside the expression from becoming "|". Only
                // an adjacent "{" gets here; "{a{b" is refused as nesting.
                inEmbedded = true;
            } else {
                reject("Can't nest '{' '}' in glob ", glob);
            }
            break;
        case '}':
            if (!inBraces)
                reject("Mismatched '{' and '}' in glob ", glob);
            re += QLatin1Char(')');
            inBraces = false;
            break;
        case ',':
            // "{jpg,png}" becomes "(jpg|png)"; outside braces a comma is plain text.
            re += inBraces ? QLatin1Char('|') : QLatin1Char(',');
            break;
        case '\\':
            // These letters keep their backslash and act as regular expression classes, so "\d"
            // matches a digit.
            if (i + 1 < glob.size() && QStringLiteral("dDsSwW").contains(glob.at(i + 1))) {
                re += QLatin1Char('\\');
                re += glob.at(++i);
            } else if (i + 1 < glob.size()) {
                // As in rclone's own rules: the next character stands for itself.
                re += QRegularExpression::escape(QString(glob.at(++i)));
            } else {
                // A backslash at the very end has nothing to escape and matches itself.
                re += QStringLiteral("\\\\");
            }
            break;
        case '.':
        case '+':
        case '(':
        case ')':
        case '|':
        case '^':
        case '$':
        case '-':
            // These characters are plain in a glob but special in an expression, so the dot of
            // "*.iso" must be escaped.
            re += QLatin1Char('\\');
            re += c;
            break;
        default:
            re += c;
        }
    }
    // Stars at the end have no following character to end their run, which includes the "**" added
    // for a folder rule.
    flushStars();
    if (bracketDepth > 0)
        reject("Mismatched '[' and ']' in glob ", glob);
    if (inBraces)
        reject("Mismatched '{' and '}' in glob ", glob);
    if (inEmbedded)
        reject("Mismatched '{{' and '}}' in glob ", glob);
    // The match must reach the end of the path, so "*.iso" does not take "a.iso.txt".
    re += QLatin1Char('$');
    return re;
}

QRegularExpression RcloneFilter::globToRegExp(const QString &glob) {
    const QString pattern = globToPattern(glob);
    QRegularExpression regex(pattern);
    // Globs with balanced brackets can still fail here, such as "[z-a]" with its reversed range.
    if (!regex.isValid()) {
        // Repeats the changes globToPattern() makes to its own copy, so the message shows the glob
        // as it was translated.
        QString shown = glob;
        if (shown.startsWith(QLatin1Char('/')))
            shown.remove(0, 1);
        if (shown.endsWith(QLatin1Char('/')))
            shown += QStringLiteral("**");
        throw FilterFormatError(QStringLiteral("Bad glob pattern '%1' (regexp '%2'): %3")
                                    .arg(shown, pattern, regex.errorString())
                                    .toStdString());
    }
    regex.optimize();
    return regex;
}

QString RcloneFilter::relativePath(const QString &fullPath, const QString &basePath) {
    // With base "/docs/", "docs/a.iso" becomes "/a.iso". The added "/" in the prefix test keeps
    // "docs2/a.iso" from counting as inside "docs".
    const QString base = trimmedSlashes(basePath);
    QString path = fullPath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (!base.isEmpty()) {
        if (trimmedSlashes(path) == base)
            path.clear();
        else if (path.startsWith(base + QLatin1Char('/')))
            path = path.mid(base.size() + 1);
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList kept;
    for (const QString &segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("."))
            continue;
        if (segment == QLatin1String("..")) {
            // A ".." at the root is dropped, so "a/../../b" gives "/b".
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(segment);
    }
    return QLatin1Char('/') + kept.join(QLatin1Char('/'));
}

bool RcloneFilter::shouldExclude(const QString &fullPath, const QString &basePath,
                                 bool isDir) const {
    if (isDir)
        return false;
    const QString path = relativePath(fullPath, basePath);
    // The verdict for a file no rule matches: once there is an include rule, such a file is left
    // out; with exclude rules alone it stays.
    bool excluded = m_hasIncludeRules;
    for (const FilterRule &rule : m_rules) {
        // No early exit, as a later rule may overturn this one: after "-*.iso" and "+keep.iso",
        // "keep.iso" stays in.
        if (rule.matches(path))
            excluded = !rule.isInclude;
    }
    return excluded;
}
