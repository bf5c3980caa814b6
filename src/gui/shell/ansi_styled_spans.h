#pragma once

#include "core/base/ansi_parser.h"
#include "gui/dialogs/styled_text_span.h"

// The parser's spans as the rich-text dialog shows them. On a dark theme the parser's plain
// black becomes the dialog's own text colour, since black on a dark dialog cannot be read; a
// transparent background becomes none.
QList<StyledTextSpan> toStyledTextSpans(const QList<AnsiTextSpan> &spans, bool isDark);
