#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// A run of text with one colour pair, ARGB values (alpha 0: no background).
struct AnsiTextSpan {
    QString text;
    quint32 foreground = 0xFF000000;
    quint32 background = 0x00000000;

    bool operator==(const AnsiTextSpan &other) const = default;
};

// Turns text with terminal colour codes (ESC "[" n;n;... "m") into coloured spans. Only colours
// are understood: any other escape stays in the text as visible characters. The colours and the
// spans carry over from one parse() to the next; an escape left open at the end of a text is
// dropped.
class AnsiParser {
public:
    static constexpr quint32 kBlack = 0xFF000000;
    static constexpr quint32 kTransparent = 0x00000000;
    static constexpr quint32 kRed = 0xFFF44336;
    static constexpr quint32 kGreen = 0xFF4CAF50;
    static constexpr quint32 kOrange = 0xFFFF9800;
    static constexpr quint32 kYellow = 0xFFFFEB3B;
    static constexpr quint32 kBlue = 0xFF2196F3;
    static constexpr quint32 kPurple = 0xFF9C27B0;
    static constexpr quint32 kMagenta = 0xFFFF00FF;
    static constexpr quint32 kCyan = 0xFF00BCD4;
    static constexpr quint32 kWhite = 0xFFFFFFFF;

    explicit AnsiParser(bool isDark);

    bool isDark() const { return m_isDark; }
    quint32 foreground() const { return m_foreground; }
    quint32 background() const { return m_background; }
    const QList<AnsiTextSpan> &spans() const { return m_spans; }

    void parse(const QString &text);
    AnsiTextSpan createSpan(const QString &text) const;
    // A given colour stays the foreground for later spans.
    void addText(const QString &text, std::optional<quint32> color = std::nullopt);
    // An empty list is a reset.
    void handleCodes(const QList<int> &codes);

private:
    bool m_isDark;
    quint32 m_foreground = kBlack;
    quint32 m_background = kTransparent;
    QList<AnsiTextSpan> m_spans;
};
