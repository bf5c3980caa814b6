/*
 * Turns styled text runs into one HTML block, giving each run inline CSS from its valid colours
 * and set flags, or bare escaped text when it has none.
 */
#include "gui/dialogs/styled_text_span.h"

QString styledTextSpansToHtml(const QList<StyledTextSpan> &spans) {
    QString html = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    for (const StyledTextSpan &span : spans) {
        QStringList style;
        if (span.color.isValid())
            style << QStringLiteral("color: %1").arg(span.color.name(QColor::HexRgb));
        if (span.background.isValid())
            style
                << QStringLiteral("background-color: %1").arg(span.background.name(QColor::HexRgb));
        if (span.bold)
            style << QStringLiteral("font-weight: 700");
        if (span.italic)
            style << QStringLiteral("font-style: italic");
        if (span.underline)
            style << QStringLiteral("text-decoration: underline");
        // Escaping must come before line breaks become tags, or the tags themselves would be
        // escaped and shown.
        QString text = span.text.toHtmlEscaped();
        text.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
        // The two-argument arg() fills both places in one pass, so a "%1" within the text stays as
        // written.
        if (style.isEmpty())
            html += text;
        else
            html += QStringLiteral("<span style=\"%1\">%2</span>")
                        .arg(style.join(QStringLiteral("; ")), text);
    }
    html += QStringLiteral("</div>");
    return html;
}
