/*
 * Copies each parser span into a dialog span, in order, and sets only the colours worth setting.
 */
#include "gui/shell/ansi_styled_spans.h"

QList<StyledTextSpan> toStyledTextSpans(const QList<AnsiTextSpan> &spans, bool isDark) {
    QList<StyledTextSpan> out;
    out.reserve(spans.size());
    for (const AnsiTextSpan &span : spans) {
        StyledTextSpan styled;
        styled.text = span.text;
        // Only this exact black is skipped; other dark foregrounds are kept as they are.
        if (!(isDark && span.foreground == AnsiParser::kBlack))
            styled.color = QColor::fromRgba(span.foreground);
        if (qAlpha(span.background) != 0)
            styled.background = QColor::fromRgba(span.background);
        out.append(styled);
    }
    return out;
}
