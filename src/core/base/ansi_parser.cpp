/*
 * Splits text with ANSI colour sequences into spans, each with its own foreground and background.
 * parse() walks the text character by character as a small state machine, appends the text between
 * sequences to m_spans and hands finished colour codes to handleCodes(), which updates the current
 * colours. Those colours are members, so they carry over from one parse() or addText() call to the
 * next.
 */
#include "core/base/ansi_parser.h"

namespace {

constexpr QChar kEscape(0x1B);

enum class State { text, escape, sequence };

} // namespace

AnsiParser::AnsiParser(bool isDark)
    : m_isDark(isDark) {}

AnsiTextSpan AnsiParser::createSpan(const QString &text) const {
    return AnsiTextSpan{text, m_foreground, m_background};
}

void AnsiParser::addText(const QString &text, std::optional<quint32> color) {
    // The colour is not put back afterwards: it stays the foreground for later text until a code
    // or another call changes it.
    if (color)
        m_foreground = *color;
    m_spans.append(createSpan(text));
}

void AnsiParser::parse(const QString &text) {
    State state = State::text;
    QString pending;
    QString escapeText;
    QList<int> codes;
    // Saturates instead of overflowing: an absurd parameter is just a number no table knows.
    qint64 current = 0;

    for (const QChar ch : text) {
        switch (state) {
        case State::text:
            if (ch == kEscape) {
                escapeText = QString(ch);
                codes.clear();
                current = 0;
                state = State::escape;
            } else {
                pending.append(ch);
            }
            break;
        case State::escape:
            escapeText.append(ch);
            if (ch == QLatin1Char('[')) {
                state = State::sequence;
            } else {
                // Only ESC[ opens a sequence; an escape followed by something else stays in the
                // text, both characters included.
                pending.append(escapeText);
                state = State::text;
            }
            break;
        case State::sequence:
            escapeText.append(ch);
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) {
                current = qMin<qint64>(current * 10 + (ch.unicode() - '0'), 1000000);
            } else if (ch == QLatin1Char(';')) {
                // A missing number counts as 0, so ESC[;31m gives the codes 0 and 31.
                codes.append(int(current));
                current = 0;
            } else {
                // Text gathered so far is closed before the codes apply: with one, ESC[31m, two in
                // a row, the first word keeps the old colour and the second turns red.
                if (!pending.isEmpty()) {
                    m_spans.append(createSpan(pending));
                    pending.clear();
                }
                if (ch == QLatin1Char('m')) {
                    codes.append(int(current));
                    handleCodes(codes);
                } else {
                    // Sequences that end in another letter, such as ESC[2K, are kept as text.
                    pending.append(escapeText);
                }
                state = State::text;
            }
            break;
        }
    }
    if (!pending.isEmpty())
        m_spans.append(createSpan(pending));
}

void AnsiParser::handleCodes(const QList<int> &codes) {
    const QList<int> effective = codes.isEmpty() ? QList<int>{0} : codes;
    // Codes apply in order and later ones win: 31 then 0 ends black on transparent, 0 then 31 ends
    // red. Unlisted codes change nothing.
    for (const int code : effective) {
        switch (code) {
        case 0:
            m_foreground = kBlack;
            m_background = kTransparent;
            break;
        case 30:
        case 39:
            m_foreground = kBlack;
            break;
        case 31:
            m_foreground = kRed;
            break;
        case 32:
            m_foreground = kGreen;
            break;
        case 33:
            // Yellow, magenta and white are replaced by orange, purple and black when m_isDark is
            // false, here and for the backgrounds.
            m_foreground = m_isDark ? kYellow : kOrange;
            break;
        case 34:
            m_foreground = kBlue;
            break;
        case 35:
            m_foreground = m_isDark ? kMagenta : kPurple;
            break;
        case 36:
            m_foreground = kCyan;
            break;
        case 37:
            m_foreground = m_isDark ? kWhite : kBlack;
            break;
        case 40:
        case 49:
            m_background = kTransparent;
            break;
        case 41:
            m_background = kRed;
            break;
        case 42:
            m_background = kGreen;
            break;
        case 43:
            m_background = m_isDark ? kYellow : kOrange;
            break;
        case 44:
            m_background = kBlue;
            break;
        case 45:
            m_background = m_isDark ? kMagenta : kPurple;
            break;
        case 46:
            m_background = kCyan;
            break;
        case 47:
            m_background = m_isDark ? kWhite : kBlack;
            break;
        default:
            break;
        }
    }
}
