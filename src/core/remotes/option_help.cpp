/*
 * Converts the Markdown links in option help to anchors or bare words. toRichText walks the
 * matches, escapes the text between them and asks resolveTarget where each link leads; an empty
 * target leaves the words without an anchor.
 */
#include "core/remotes/option_help.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

const QString kDocumentationSite = QStringLiteral("https://rclone.org");

// "[words](target)"; the words hold no "]", the target no blank or ")".
const QRegularExpression &markdownLink() {
    static const QRegularExpression link(QStringLiteral("\\[([^\\]]+)\\]\\(([^)\\s]+)\\)"));
    return link;
}

// A zero-width space after each comma that a word follows, so a long list can wrap.
QString breakable(const QString &text) {
    // The lookahead does not consume the next character: "a,b" gains a break after the comma,
    // while "a, b" stays as it is.
    static const QRegularExpression commaBeforeWord(QStringLiteral(",(?=\\S)"));
    return QString(text).replace(commaBeforeWord, QStringLiteral(",\u200B"));
}

QString wordsOf(const QString &linkText) {
    return linkText.simplified();
}

} // namespace

QString OptionHelp::resolveTarget(const QString &target, const QString &backend) {
    // "#shortcuts" with the backend "drive" gives the site followed by "/drive/#shortcuts";
    // without a backend there is no page to attach it to.
    if (target.startsWith(QLatin1Char('#'))) {
        if (backend.isEmpty())
            return {};
        return kDocumentationSite + QLatin1Char('/') + backend + QLatin1Char('/') + target;
    }
    // A target starting with "//" names a host of its own, so it is not joined to the site;
    // lacking a scheme, it ends as empty below.
    if (target.startsWith(QLatin1Char('/')) && !target.startsWith(QLatin1String("//")))
        return kDocumentationSite + target;
    const QUrl url(target, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")))
        return url.toString(QUrl::FullyEncoded);
    return {};
}

QString OptionHelp::toRichText(const QString &help, const QString &backend) {
    QString html;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = markdownLink().globalMatch(help);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        html += breakable(help.mid(done, match.capturedStart() - done).toHtmlEscaped());
        const QString words = wordsOf(match.captured(1)).toHtmlEscaped();
        const QString target = resolveTarget(match.captured(2), backend);
        // The two-argument arg() fills both places in one pass, so a "%20" in the target is not
        // mistaken for a place marker.
        if (target.isEmpty())
            html += words;
        else
            html += QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), words);
        done = match.capturedEnd();
    }
    html += breakable(help.mid(done).toHtmlEscaped());
    return html;
}

QString OptionHelp::toPlainText(const QString &help) {
    QString text = help;
    return text.replace(markdownLink(), QStringLiteral("\\1")).simplified();
}
