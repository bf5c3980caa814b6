/*
 * Fits text into a limited width in two ways: one measures with the font and cuts out the middle,
 * the other measures nothing and slips invisible break points into long runs. Both walk UTF-16
 * units, so each takes care not to part a surrogate pair.
 */
#include "gui/widgets/elided_text.h"

QString elideKeepingEnd(const QFontMetrics &metrics, const QString &text, int width) {
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    const int room = width - metrics.horizontalAdvance(ellipsis);
    if (room <= 0)
        return metrics.elidedText(text, Qt::ElideRight, width);
    // A third of the room for the beginning, the rest for the end.
    QString head;
    for (int i = 0; i < text.size(); ++i) {
        const QString next = text.left(i + 1);
        if (metrics.horizontalAdvance(next) > room / 3)
            break;
        head = next;
    }
    // What the head leaves unused goes to the tail: with a room of 90 and a head 25 wide, the tail
    // gets 65.
    const int tailRoom = room - metrics.horizontalAdvance(head);
    QString tail;
    for (int i = 1; i <= text.size() - head.size(); ++i) {
        const QString next = text.right(i);
        if (metrics.horizontalAdvance(next) > tailRoom)
            break;
        tail = next;
    }
    // Never split a surrogate pair.
    if (!head.isEmpty() && head.back().isHighSurrogate())
        head.chop(1);
    if (!tail.isEmpty() && tail.front().isLowSurrogate())
        tail.remove(0, 1);
    return head + ellipsis + tail;
}

QString breakableText(const QString &text, int run) {
    QString result;
    result.reserve(text.size() + text.size() / qMax(1, run));
    int sinceBlank = 0;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isSpace()) {
            sinceBlank = 0;
        } else if (sinceBlank >= run && !ch.isLowSurrogate()) {
            // With a run of 3, "abcdefg" becomes "abc", "def" and "g" with a break between each; a
            // text of just 3 characters gets none.
            result.append(QChar(0x200B));
            sinceBlank = 0;
        }
        result.append(ch);
        if (!ch.isSpace())
            ++sinceBlank;
    }
    return result;
}
