#pragma once

#include <QColor>
#include <QList>
#include <QString>

// A run of text with its own colours, as turned out of terminal colour codes.
struct StyledTextSpan {
    QString text;
    QColor color;      // invalid: the dialog's text colour
    QColor background; // invalid: none
    bool bold = false;
    bool italic = false;
    bool underline = false;
};

// The spans as one block of HTML, every text escaped and line breaks kept.
QString styledTextSpansToHtml(const QList<StyledTextSpan> &spans);
